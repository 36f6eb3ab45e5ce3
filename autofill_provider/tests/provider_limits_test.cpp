// Texts at the size limits: a request whose text does not fit in one frame, and received texts
// too long for a log line.

#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "autofill_provider/messages/request_writer.hpp"
#include "autofill_provider/tests/provider_test_support.hpp"
#include "core/eventlog/line_format.hpp"
#include "core/ipc/wire/frame_format.hpp"

namespace autofill_provider::testing {
namespace {

constexpr const char* kTarget = "autofill_provider";
constexpr std::size_t kFrameLimit = desktop_core::ipc::kMaxFramePayload;

using RegistrationCallback = RecordingCallback<PasskeyRegistrationResponse>;
using LockCallback = RecordingCallback<LockStatusResponse>;

// A registration request whose text under sequence number `n` is exactly `size` bytes.
PasskeyRegistrationRequest registration_of_size(std::uint32_t n, std::size_t size) {
  PasskeyRegistrationRequest request = registration_request();
  request.userName.clear();
  std::string text;
  EXPECT_FALSE(write_request_message({n, request}, text));
  request.userName.assign(size - text.size(), 'u');
  return request;
}

// Sequence numbers 9 and 10 differ by a digit: the request that fits exactly under 9 is one byte
// too long under 10.
TEST(ProviderClientLimits, ARequestTooLargeForAFrameFailsAloneAndTheConnectionStays) {
  ServerPeer peer;
  auto client = IpcProviderClient::start({peer.path(), 9});
  peer.accept();
  ASSERT_TRUE(test_support::poll_until(
      [&] { return client->get_connection_status() == ConnectionStatus::Connected; }));
  const PasskeyRegistrationRequest request = registration_of_size(9, kFrameLimit);

  auto fits = std::make_shared<RegistrationCallback>();
  client->prepare_passkey_registration(request, fits);
  EXPECT_EQ(peer.read_frame()->size(), kFrameLimit);

  auto too_large = std::make_shared<RegistrationCallback>();
  client->prepare_passkey_registration(request, too_large);
  ASSERT_EQ(too_large->calls(), 1u);  // on the calling thread, before the call returned
  EXPECT_EQ(std::get<QuorvalinError>(too_large->wait()),
            QuorvalinError::internal(
                "Error sending message: Internal error occurred: Message of 1048577 bytes is too "
                "large to send: a frame holds at most 1048576 bytes"));
  client->cancel_request(std::string(kFrameLimit, 'c'));  // one-way: dropped silently

  // The connection is still up: the request that fitted is answered, and so is the next one.
  peer.write_frame(ok_answer(9, R"({"rpId":"a","clientDataHash":[],"credentialId":[],)"
                                R"("attestationObject":[]})"));
  EXPECT_EQ(std::get<PasskeyRegistrationResponse>(fits->wait()),
            (PasskeyRegistrationResponse{"a", {}, {}, {}}));
  auto next = std::make_shared<LockCallback>();
  client->get_lock_status(next);
  EXPECT_EQ(parse_sent(*peer.read_frame()).sequence_number, 11u);
  peer.write_frame(ok_answer(11, kLockPayload));
  EXPECT_EQ(std::get<LockStatusResponse>(next->wait()), LockStatusResponse{true});
  EXPECT_EQ(client->get_connection_status(), ConnectionStatus::Connected);
}

// A received text in a log line is cut to its first kilobyte, at a character boundary, and the
// line says how long the text was; the line still begins with the text.
TEST_F(ConnectedClient, ReceivedTextsInLogLinesAreCutToAKilobyte) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text;
    std::string logged;
  } unreadable[] = {
      {std::string(1'000'151, 'x'), std::string(1024, 'x')},
      {std::string(1023, 'y') + euro + "tail", std::string(1023, 'y')},  // cut inside the euro
      {std::string(1024, 'z'), std::string(1024, 'z')},                  // fits: logged whole
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.text.size());
    const std::size_t before = sink_.find(kTarget, "Error deserializing message").size();
    peer_.write_frame(c.text);
    ASSERT_TRUE(test_support::poll_until(
        [&] { return sink_.find(kTarget, "Error deserializing message").size() == before + 1; }));
    const auto event = sink_.find(kTarget, "Error deserializing message").back();
    EXPECT_EQ(eventlog::field(event, "message"), c.logged);
    const std::string line = eventlog::format_line(event);
    EXPECT_EQ(line.rfind(c.logged + "  error=Invalid value. (at offset 0)", 0), 0u);
    if (c.logged.size() == c.text.size()) {
      EXPECT_FALSE(eventlog::field(event, "length"));
    } else {
      EXPECT_EQ(eventlog::field(event, "length"), std::to_string(c.text.size()));
      EXPECT_LT(line.size(), 1200u);
    }
  }

  // The desktop's own error text, too.
  auto callback = std::make_shared<LockCallback>();
  client_->get_lock_status(callback);
  peer_.read_frame();
  const std::string long_error(100'000, 'e');
  peer_.write_frame(err_answer(1, R"({"Internal":")" + long_error + "\"}"));
  EXPECT_EQ(std::get<QuorvalinError>(callback->wait()), QuorvalinError::internal(long_error));
  const auto processed = sink_.find(kTarget, "Error processing message");
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(eventlog::field(processed[0], "error"), "Internal(\"" + std::string(1014, 'e'));
  EXPECT_EQ(eventlog::field(processed[0], "length"), std::to_string(long_error.size() + 12));
}

}  // namespace
}  // namespace autofill_provider::testing
