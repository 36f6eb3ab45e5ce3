// A desktop application that answers wrongly, played by a scripted server on the extension's
// socket: whatever it writes, the extension process must neither crash nor finish its request
// twice. It ends with exactly one JSON object on standard output, the credential of the first
// good answer or the error the request was ended with, and sends the request only once.
#include <functional>

#include <gtest/gtest.h>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"
#include "tests/whole_road/scripted_desktop.hpp"

namespace whole_road {
namespace {

// The monitor cancels a request only on a change of the status it last read, so the connection
// must not end before it has read Connected once, for the ending to be the one each case names.
constexpr std::string_view kMonitorSawConnected =
    "[autofill-extension] Connection status changed: Connected";

std::string answer(std::uint32_t number, std::string_view value) {
  return frame(R"({"sequence_number":)" + std::to_string(number) + R"(,"value":)" +
               std::string(value) + "}");
}

// An assertion of credential 3q2-7w (de ad be ef); the extension does not check signatures.
constexpr std::string_view kAssertion =
    R"({"Ok":{"rpId":"example.com","userHandle":[1,2,3],"signature":[48,6,2,1,1,2,1,1],)"
    R"("clientDataHash":[7,7,7],"authenticatorData":[9,9,9],"credentialId":[222,173,190,239]}})";
constexpr std::string_view kAssertionId = "3q2-7w";

const std::vector<std::string> kSignIn{"sign-in", "--origin", std::string(kOrigin)};

std::vector<std::string> registration_on(const char* version) {
  return {"--os-version", version, "register", "--origin", std::string(kOrigin), "--user", "bob"};
}

struct FaultCase {
  const char* name;
  std::vector<std::string> command;
  std::function<std::string(std::uint32_t number)> reply;
  bool close_after;                 // else the reply alone must end the connection or the request
  std::optional<ErrorReply> error;  // else the assertion kAssertionId
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
  return out << c.name;
}

const FaultCase kCases[] = {
    {"not_json", kSignIn, [](std::uint32_t) { return frame("this is not JSON"); }, true,
     quorvalin_error(kDisconnected)},
    {"empty_frame", kSignIn, [](std::uint32_t) { return frame(""); }, true,
     quorvalin_error(kDisconnected)},
    {"wrong_sequence_number", kSignIn, [](std::uint32_t n) { return answer(n + 1000, kAssertion); },
     true, quorvalin_error(kDisconnected)},
    {"sequence_number_zero", kSignIn, [](std::uint32_t) { return answer(0, kAssertion); }, true,
     quorvalin_error(kDisconnected)},
    {"frame_over_1_MiB", kSignIn,
     [](std::uint32_t) { return frame_header(1048577) + std::string(65536, '{'); }, false,
     quorvalin_error(kDisconnected)},
    {"frame_cut_short", kSignIn, [](std::uint32_t) { return frame_header(100) + "{\"seq"; }, true,
     quorvalin_error(kDisconnected)},
    {"disconnected_command", kSignIn,
     [](std::uint32_t) { return frame(R"({"command":"disconnected"})"); }, false,
     quorvalin_error(kDisconnected)},
    {"answered_twice", kSignIn,
     [](std::uint32_t n) { return answer(n, kAssertion) + answer(n, kAssertion); }, true,
     std::nullopt},
    {"answer_then_error", kSignIn,
     [](std::uint32_t n) { return answer(n, kAssertion) + answer(n, R"({"Err":"Disconnected"})"); },
     true, std::nullopt},
    {"error_then_answer", kSignIn,
     [](std::uint32_t n) {
       return answer(n, R"({"Err":{"Internal":"vault is locked"}})") + answer(n, kAssertion);
     },
     true, quorvalin_error(kInternal)},
    {"answer_of_the_wrong_shape", kSignIn,
     [](std::uint32_t n) { return answer(n, R"({"Ok":{"rpId":5}})"); }, true,
     quorvalin_error(kInternal)},
    {"unreadable_attestation_object", registration_on("15.0"),
     [](std::uint32_t n) {
       return answer(n, R"({"Ok":{"rpId":"example.com","clientDataHash":[7],)"
                        R"("credentialId":[1],"attestationObject":[1,2,3]}})");
     },
     true, ErrorReply{"quorvalin-autofill", 0, "NotAllowedError"}},
    {"excluded_on_system_14", registration_on("14.6"),
     [](std::uint32_t n) { return answer(n, R"({"Err":"ExcludedCredentialMatched"})"); }, true,
     quorvalin_error(kExcludedCredentialMatched, "InvalidStateError")},
    {"excluded_on_system_15", registration_on("15.0"),
     [](std::uint32_t n) { return answer(n, R"({"Err":"ExcludedCredentialMatched"})"); }, true,
     extension_error(102, "InvalidStateError")},
};

// The scripted desktop stands for the desktop application, so the extension must find that
// running and launch nothing: the real one runs from the bundle, listening somewhere else.
Desktop stand_in_desktop(const Road& road) {
  return road.start_desktop({"--socket", road.file("stand-in.af"), "--idle-exit", "0"});
}

class DesktopFaultsTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(road_.ready());
    stand_in_ = stand_in_desktop(road_);
    ASSERT_TRUE(stand_in_.process);
  }
  void TearDown() override {
    EXPECT_EQ(road_.desktop_processes(), std::vector<pid_t>{stand_in_.process->pid()})
        << "the extension launched a desktop of its own";
  }

  Road road_;
  Desktop stand_in_;
};

TEST_P(DesktopFaultsTest, EndsOnceWithoutCrashing) {
  const FaultCase& c = GetParam();
  ScriptedDesktop desktop(road_.socket_path());
  const auto extension = road_.start_extension(c.command);
  const auto request = desktop.next_request();
  ASSERT_TRUE(request);
  ASSERT_TRUE(extension->wait_for_errors_containing(kMonitorSawConnected));
  desktop.write(c.reply(request->sequence_number));  // may fail once the extension gave up
  if (c.close_after) {
    desktop.close_connection();
  }

  const auto ended = extension->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->exited(c.error ? 1 : 0)) << describe(ended) << "\n" << extension->errors();
  const std::string output = extension->output();
  const auto printed = single_json_object(output);
  ASSERT_TRUE(printed) << "not one JSON object: " << output;
  if (c.error) {
    EXPECT_EQ(error_reply(output), c.error) << output;
  } else {
    EXPECT_EQ(text(*printed, {"id"}), std::string(kAssertionId)) << output;
  }
  EXPECT_EQ(desktop.received().size(), 2u) << "the announcement and the one request";
}

INSTANTIATE_TEST_SUITE_P(Answers, DesktopFaultsTest, ::testing::ValuesIn(kCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A desktop that drops the connection as soon as the request arrives (a crash on reading it),
// before the extension's monitor first looked at the connection.
TEST(DesktopLostEarlyTest, ConnectionLostBeforeTheMonitorLookedEndsTheRequest) {
  Road road;
  ASSERT_TRUE(road.ready());
  const Desktop stand_in = stand_in_desktop(road);
  ScriptedDesktop desktop(road.socket_path());
  const auto extension = road.start_extension(kSignIn);
  ASSERT_TRUE(desktop.next_request());
  desktop.close_connection();

  const auto ended = extension->wait(std::chrono::seconds(10));
  ASSERT_TRUE(ended) << extension->errors();
  EXPECT_TRUE(ended->exited(1)) << describe(ended);
  EXPECT_EQ(error_reply(extension->output()), quorvalin_error(kDisconnected));
}

}  // namespace
}  // namespace whole_road
