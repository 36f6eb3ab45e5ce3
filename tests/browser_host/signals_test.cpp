// A page's signals about its passkeys travel as the system's requests do: the host checks the
// origin and rp id as a browser would and hands each to a controller's report operation, which
// sends one credentialSignal to the desktop. Real host, real desktop.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"

namespace browser_host_test {
namespace {

using whole_road::event;
using whole_road::request;

std::string signal_message(std::string_view id, std::string_view kind, std::string_view options) {
  return R"({"id":")" + std::string(id) + R"(","type":"signal","kind":")" + std::string(kind) +
         R"(","origin":"https://example.com","options":)" + std::string(options) + "}";
}

class BrowserHostSignals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }
  whole_road::Road road_;
};

TEST_F(BrowserHostSignals, EachSignalReachesTheDesktopAsOneCredentialSignal) {
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  struct Case {
    const char* kind;
    const char* options;
    const char* sent;  // what the desktop's copy of the message holds
  };
  const std::vector<Case> cases = {
      {"unknownCredential", R"({"rpId":"example.com","credentialId":"AQI"})",
       R"("kind":"unknowncredential","rpId":"example.com","credentialId":[1,2])"},
      {"allAcceptedCredentials",
       R"({"rpId":"example.com","userId":"AAE","allAcceptedCredentialIds":["AQI","AwQ"]})",
       R"("userHandle":[0,1],"acceptedCredentials":[[1,2],[3,4]])"},
      {"currentUserDetails",
       R"({"rpId":"example.com","userId":"AAE","name":"alice@example.com","displayName":"Alice"})",
       R"("userName":"alice@example.com","displayName":"Alice")"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].kind);
    ASSERT_TRUE(host->send(signal_message(cases[i].kind, cases[i].kind, cases[i].options)));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(result_json(*answer), "{}") << host->errors();
    ASSERT_TRUE(desktop.events.wait_for({event("received"), request("credentialSignal")}, i + 1));
    const auto received = desktop.events.matching({event("received"), request("credentialSignal")});
    EXPECT_NE(whole_road::event_text(received.back()).find(cases[i].sent), std::string::npos)
        << received.back();
  }
}

TEST_F(BrowserHostSignals, ASignalForAnotherSiteOrOfNoKnownShapeNeverLeavesTheHost) {
  const auto host = start_host(road_);
  struct Case {
    const char* kind;
    const char* options;
    const char* name;
    long long code;
  };
  for (const Case& c : std::vector<Case>{
           {"unknownCredential", R"({"rpId":"other.example","credentialId":"AQI"})",
            "SecurityError", 5},
           {"forgetEverything", R"({"rpId":"example.com"})", "TypeError", 2},
           {"unknownCredential", R"({"rpId":"example.com"})", "TypeError", 2},
           {"unknownCredential", R"({"rpId":"example.com","credentialId":"*"})", "TypeError", 2},
           {"allAcceptedCredentials",
            R"({"rpId":"example.com","userId":"AAE","allAcceptedCredentialIds":[7]})", "TypeError",
            2},
           {"currentUserDetails", R"({"rpId":"example.com","userId":"AAE","name":"a"})",
            "TypeError", 2},
       }) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options);
    ASSERT_TRUE(host->send(signal_message("s", c.kind, c.options)));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(error_name(*answer), c.name);
    EXPECT_EQ(error_code(*answer), c.code);
  }
  // Refused before any controller: no desktop was launched.
  EXPECT_TRUE(road_.desktop_processes().empty());
}

}  // namespace
}  // namespace browser_host_test
