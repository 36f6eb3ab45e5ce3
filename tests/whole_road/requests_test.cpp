// What the extension program answers, refuses or declines, and what of it reaches the desktop: a
// desktop started by the test writes an event line for every connection and message it gets.
#include <gtest/gtest.h>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {
namespace {

// Gives each test a road and a listening desktop of its own, so counts of event lines start from
// zero. The desktop is started by the test rather than launched by the extension, which is what
// makes its event file available.
class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(road_.ready());
    desktop_ = road_.start_desktop();
    ASSERT_TRUE(desktop_.process);
  }

  // After a sign-in that does reach the desktop, exactly one connection must have been made: the
  // sign-in's own. Connections are accepted in order, so one made earlier would show first.
  void expect_nothing_reached_the_desktop() {
    // The probe ends with 1 because the new vault holds no passkey; what matters is that its
    // request arrives. Waiting for that request also ensures that the connection line before it
    // has been written when the lines are counted.
    const RunResult probe = road_.extension({"sign-in", "--origin", std::string(kOrigin)});
    EXPECT_TRUE(probe.exited(1)) << probe.describe();
    ASSERT_TRUE(desktop_.events.wait_for({event("received"), request("passkeyAssertion")}));
    EXPECT_EQ(desktop_.events.matching({event("connected")}).size(), 1u)
        << read_file(desktop_.events.path());
  }

  // Members go in reverse order, so the desktop's handle is released before the road stops what
  // still runs and removes the directory.
  Road road_;
  Desktop desktop_;
};

// Naming a credential makes the sign-in arrive as passkeyAssertionWithoutUserInterface, unlike the
// plain sign-in of the probe, which arrives as passkeyAssertion. The count of 1 shows that the
// desktop was asked once and that the error is not a refusal made inside the extension.
TEST_F(RequestsTest, UnknownIdentityIsNotFound) {
  const RunResult run =
      road_.extension({"sign-in", "--origin", std::string(kOrigin), "--credential-id", "AAECAw",
                       "--user-name", "nobody", "--user-handle", "BAUG"});
  EXPECT_TRUE(run.exited(1)) << run.describe();
  EXPECT_EQ(error_reply(run.out), extension_error(101)) << run.describe();
  EXPECT_EQ(
      desktop_.events.matching({event("received"), request("passkeyAssertionWithoutUserInterface")})
          .size(),
      1u);
}

// Requests the provider never serves are declined inside the extension.
TEST_F(RequestsTest, DeclinedWithoutReachingTheDesktop) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    ErrorReply expected;
  };
  const Case cases[] = {
      {"a passkey without user interface",
       {"sign-in", "--origin", std::string(kOrigin), "--credential-id", "AAECAw", "--user-name",
        "alice", "--user-handle", "BAUG", "--without-user-interface"},
       extension_error(100)},
      {"a password list for a domain", {"passwords", "example.com"}, extension_error(1)},
      {"a password list for URLs",
       {"passwords", "https://example.com/login", "https://example.org"},
       extension_error(1)},
      {"a password list for nothing", {"passwords"}, extension_error(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = road_.extension(c.arguments);
    EXPECT_TRUE(run.exited(1)) << run.describe();
    EXPECT_EQ(error_reply(run.out), c.expected) << run.describe();
  }
  // One probe covers all the cases above: had one of them connected, the desktop would show at
  // least two connections instead of the probe's one.
  expect_nothing_reached_the_desktop();
}

// Refused options end with status 2, an empty stdout and a message on stderr, whereas a declined
// request ends with 1 and an error reply on stdout. Callers can thus tell bad input from an
// answer.
TEST_F(RequestsTest, BadOptionsAreRefusedBeforeAnythingIsSent) {
  const std::string user = R"("user":{"id":"AAEC","name":"alice","displayName":"alice"},)"
                           R"("pubKeyCredParams":[{"type":"public-key","alg":-7}])";
  struct Case {
    const char* name;
    const char* command;
    std::string origin;
    std::string options;
    const char* message;
  };
  // Each message belongs to a different check. The base64url case uses "+", "/" and "=" padding,
  // which the unpadded URL alphabet excludes. The "com" case is a true suffix of
  // login.example.com, so it passes the suffix comparison and is refused only for being public,
  // while example.org fails the comparison itself.
  const Case cases[] = {
      {"not JSON", "register", std::string(kOrigin), "{\"challenge\":", "options are not JSON"},
      {"no challenge", "register", std::string(kOrigin),
       R"({"rp":{"name":"x","id":"example.com"},)" + user + "}", "missing member `challenge`"},
      {"bad base64url", "sign-in", std::string(kOrigin), R"({"challenge":"AA+/AA=="})",
       "`challenge` is not base64url"},
      {"rp id of another site", "register", std::string(kOrigin),
       R"({"challenge":"AAECAwQFBgcICQoLDA0ODw","rp":{"name":"x","id":"example.org"},)" + user +
           "}",
       "is not the origin's host \"example.com\" or a registrable suffix of it"},
      {"rp id a public suffix", "sign-in", "https://login.example.com",
       R"({"challenge":"AAECAwQFBgcICQoLDA0ODw","rpId":"com"})", "is a public suffix"},
      {"http origin", "sign-in", "http://example.com", R"({"challenge":"AAECAwQFBgcICQoLDA0ODw"})",
       "must use https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string options = road_.new_file("options");
    write_file(options, c.options);
    const RunResult run = road_.extension({c.command, "--origin", c.origin, "--options", options});
    EXPECT_TRUE(run.exited(2)) << run.describe();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("quorvalin-autofill: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  expect_nothing_reached_the_desktop();
}

TEST_F(RequestsTest, ConfigureShowsItsMessageAndAsksForASync) {
  const RunResult run = road_.extension({"configure"});
  EXPECT_TRUE(run.exited(0)) << run.describe();
  EXPECT_EQ(run.out, "Quorvalin is now enabled for AutoFill. You can close this window.\n");
  ASSERT_TRUE(desktop_.events.wait_for({event("received"), request("nativeStatus")}));
  const auto status = desktop_.events.matching({event("received"), request("nativeStatus")});
  // wait_for accepts one or more lines, so this is what rules out a second request. It also stops
  // the test before status[0] could index an empty list.
  ASSERT_EQ(status.size(), 1u);
  // The message is a string inside the event's JSON, so its quotes are escaped in the raw line.
  // The search works only on the unescaped text.
  EXPECT_NE(event_text(status[0]).find(R"("params":{"key":"request-sync","value":""})"),
            std::string::npos)
      << status[0];
}

}  // namespace
}  // namespace whole_road
