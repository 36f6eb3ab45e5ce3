// The wiping allocator as installed in the real core library, over a whole passkey registration:
// the front end's wrapper initializes the core's logging, connects, sends a request full of
// recognisable bytes to the real IPC server playing the desktop application, and receives the
// answer on the core's worker thread; releasing the client then ends the worker. Every block the
// core's code gives back to the system meanwhile, on any thread, must be all zeros.
//
// The glue's text buffers are the one exception the core makes on purpose: they are released
// with the system's free as they are, so frees from freeObjCString are not inspected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_extension/boundary/autofill_provider_client.hpp"
#include "testing/temporary_home.hpp"
#include "tests/alloc_installation/code_range.hpp"
#include "tests/alloc_installation/free_watch.hpp"
#include "tests/alloc_installation/probe_library.hpp"
#include "tests/extension_core_e2e_peer.hpp"

namespace alloc_installation {
namespace {

using namespace extension_core_e2e;
using autofill_extension::AutofillProviderClient;
using autofill_extension::ConnectionStatus;
using autofill_extension::PasskeyRegistrationRequest;
using autofill_extension::PasskeyRegistrationResponse;
using Bytes = std::vector<std::uint8_t>;

WatchScope core_scope() {
  const ProbeLibrary core(QV_CORE_LIBRARY);  // already loaded: the program links it
  return {executable_segment_holding(core.address("qv_autofill_interface_version")),
          function_body(core.address("freeObjCString"))};
}

std::string json_bytes(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i == 0 ? "" : ",") + std::to_string(bytes[i]);
  }
  return out + "]";
}

PasskeyRegistrationRequest recognisable_request() {
  PasskeyRegistrationRequest request;
  request.rpId = "vault.example.com";
  request.clientDataHash = Bytes(32, 0xA5);
  request.userVerification = autofill_extension::UserVerification::Required;
  request.clientWindow.position = {640, 360};
  request.userName = "alice.secret@example.com";
  request.userHandle = Bytes(64, 0x5A);
  request.supportedAlgorithms = {-7, -257};
  request.excludedCredentials = {Bytes(32, 0x77), Bytes(48, 0x66)};
  request.context = "0f8fad5b-d9cb-469f-a165-70867728950e";
  return request;
}

PasskeyRegistrationResponse recognisable_response() {
  return {"vault.example.com", Bytes(32, 0xA5), Bytes(32, 0xC3), Bytes(300, 0x3C)};
}

std::string answer_for(std::uint32_t sequence_number, const PasskeyRegistrationResponse& r) {
  return R"({"sequence_number":)" + std::to_string(sequence_number) +
         R"(,"value":{"Ok":{"rpId":")" + r.rpId + R"(","clientDataHash":)" +
         json_bytes(r.clientDataHash) + R"(,"credentialId":)" + json_bytes(r.credentialId) +
         R"(,"attestationObject":)" + json_bytes(r.attestationObject) + "}}}";
}

TEST(AllocInstallationInTheCore, EveryBlockTheCoreReleasesDuringARegistrationIsWiped) {
  const WatchScope scope = core_scope();
  test_support::TemporaryHome home;
  DesktopPeer peer(core_endpoint());
  auto trace = std::make_shared<RegistrationTrace>();
  std::string request_text;
  FreeReport report;
  {
    FreeWatch watch(scope);
    autofill_extension::initializeLogging();
    auto client = AutofillProviderClient::connect();
    ASSERT_EQ(peer.accept(), R"({"clientType":"autofill"})");
    ASSERT_TRUE(await_status(*client, ConnectionStatus::Connected));

    client->preparePasskeyRegistration(recognisable_request(),
                                       std::make_shared<RegistrationCallback>(trace));
    request_text = peer.next_message();
    peer.answer(answer_for(1, recognisable_response()));
    ASSERT_TRUE(trace->delivered.wait());

    client.reset();  // ends the worker: what it held is released under the watch
    ASSERT_TRUE(trace->released.wait());
    report = watch.report();
  }

  // The road really carried the data.
  EXPECT_NE(request_text.find(R"("userHandle":)" + json_bytes(Bytes(64, 0x5A))), std::string::npos)
      << request_text;
  ASSERT_EQ(trace->seen(), std::vector<std::string>{"complete"});
  EXPECT_EQ(trace->completed.front(), recognisable_response());

  EXPECT_GE(report.watched_frees, 100u);  // about 210; 12 without the installation
  EXPECT_EQ(report.unwiped_frees, 0u) << "first unwiped block: " << report.first_unwiped;
}

}  // namespace
}  // namespace alloc_installation
