// The desktop application's life as the extension meets it: launched when it does not run,
// found when it does, killed in the middle of a request, replaced by a new one.
#include <csignal>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "tests/whole_road/ceremonies.hpp"
#include "tests/whole_road/relying_party.hpp"

namespace whole_road {
namespace {

class DesktopLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  Road road_;
};

TEST_F(DesktopLifecycleTest, LaunchedOnceThenFoundRunning) {
  // The launched desktop inherits the extension's environment, and with it this setting.
  const EventLog events(road_.file("launched.events"));
  const Variables settings{{"QV_DESKTOP_EVENTS", events.path()}};
  ASSERT_EQ(road_.desktop_processes(), std::vector<pid_t>{});

  const RunResult first =
      road_.extension({"register", "--origin", std::string(kOrigin), "--user", "alice"}, settings);
  ASSERT_TRUE(first.exited(0)) << first.describe();
  const std::vector<pid_t> launched = road_.desktop_processes();
  ASSERT_EQ(launched.size(), 1u) << "one desktop, running from the copy";
  EXPECT_NE(first.err.find("Quorvalin Desktop not running, attempting to launch"),
            std::string::npos)
      << first.err;
  // The launch completed once the desktop listened: the first attempt connects.
  EXPECT_NE(first.err.find("Connection attempt 1, status: connected"), std::string::npos)
      << first.err;

  const RunResult second = road_.extension({"sign-in", "--origin", std::string(kOrigin)}, settings);
  ASSERT_TRUE(second.exited(0)) << second.describe();
  EXPECT_EQ(second.err.find("attempting to launch"), std::string::npos) << second.err;
  EXPECT_EQ(road_.desktop_processes(), launched);
  EXPECT_EQ(events.matching({event("listening")}).size(), 1u) << read_file(events.path());
  EXPECT_EQ(events.matching({event("connected")}).size(), 2u) << read_file(events.path());
}

// The connection's end is seen at once; the monitor, which looks once a second, then cancels the
// request. Reported: the time from the kill to the extension's exit. The kill waits until the
// monitor has read Connected once: before that it would see no change (desktop_faults_test.cpp).
TEST_F(DesktopLifecycleTest, KilledWhileHoldingARequestEndsItWithDisconnected) {
  Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto extension =
      road_.start_extension({"register", "--origin", std::string(kOrigin), "--user", "alice"});
  ASSERT_TRUE(desktop.events.wait_for({event("held")}));
  ASSERT_TRUE(extension->wait_for_errors_containing(
      "[autofill-extension] Connection status changed: Connected"));

  const auto kill_time = std::chrono::steady_clock::now();
  desktop.process->signal(SIGKILL);
  const auto killed = desktop.process->wait();
  ASSERT_TRUE(killed && killed->signal == SIGKILL) << describe(killed);
  const auto ended = extension->wait();
  ASSERT_TRUE(ended) << extension->errors();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(ended->when - kill_time);
  std::cout << "kill to Disconnected: " << elapsed.count() << " ms\n";
  RecordProperty("kill_to_disconnected_ms", static_cast<int>(elapsed.count()));

  EXPECT_TRUE(ended->exited(1)) << describe(ended) << "\n" << extension->errors();
  EXPECT_EQ(error_reply(extension->output()), quorvalin_error(kDisconnected))
      << extension->output();
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// The vault outlives the desktop: a credential made with the first one signs in with the second.
TEST_F(DesktopLifecycleTest, RestartedDesktopServesTheNextExtension) {
  if (const auto reason = verifier_unavailable(road_)) {
    GTEST_SKIP() << *reason;
  }
  const RelyingParty relying_party(road_);
  Desktop first = road_.start_desktop();
  ASSERT_TRUE(first.process);
  const auto alice = register_passkey(road_, {"alice", {-7}, {}, "required"});
  ASSERT_TRUE(alice);
  const auto key = relying_party.verify_registration(alice->options_file, alice->response_file);
  ASSERT_TRUE(key);

  first.process->signal(SIGTERM);
  const auto stopped = first.process->wait();
  ASSERT_TRUE(stopped && stopped->exited(0)) << describe(stopped);
  EXPECT_FALSE(std::filesystem::exists(road_.socket_path()));

  const Desktop second = road_.start_desktop();
  ASSERT_TRUE(second.process);
  const auto signed_in = sign_in(road_, {}, request_options({alice->credential_id}));
  ASSERT_TRUE(signed_in);
  EXPECT_TRUE(
      relying_party.verify_authentication(signed_in->options_file, signed_in->response_file, *key));
  EXPECT_EQ(second.events.matching({event("received"), request("passkeyAssertion")}).size(), 1u);
  EXPECT_EQ(first.events.matching({event("received"), request("passkeyAssertion")}).size(), 0u);
}

}  // namespace
}  // namespace whole_road
