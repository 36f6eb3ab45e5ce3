// A page's signals about its passkeys travel as the system's requests do: the host checks the
// origin and rp id as a browser would and hands each to a controller's report operation, which
// sends one credentialSignal to the desktop. Real host, real desktop.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/authentication_services/credential_identity_store.hpp"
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

// What the desktop does with them: the passkey a site does not know is hidden (gone from the
// store, never signed with) but kept and brought back when the site lists it again; a new user
// name renames; a signal naming another site's passkey changes nothing.
TEST_F(BrowserHostSignals, TheDesktopHidesRenamesAndRefusesAnotherSitesPasskey) {
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  struct Made {
    std::string id;
    std::string user_id;
  };
  // A passkey of `user` made for the origin's host as rp id.
  const auto create = [&host](const std::string& user, std::string_view origin) {
    rapidjson::Document options;
    options.Parse(creation(user).c_str());
    const std::string rp(origin.substr(origin.find("//") + 2));
    options["rp"]["id"].SetString(rp.c_str(), static_cast<rapidjson::SizeType>(rp.size()),
                                  options.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    options.Accept(writer);
    EXPECT_TRUE(
        host->send(ceremony_message("create-" + user, "create", buffer.GetString(), origin)));
    const auto answer = next_answer(*host);
    EXPECT_TRUE(answer && result_json(*answer)) << host->errors();
    return Made{answer ? whole_road::text(*answer, {"result", "id"}).value_or("") : "",
                whole_road::text(options, {"user", "id"}).value_or("")};
  };
  const Made alice = create("alice", whole_road::kOrigin);
  const Made bob = create("bob", whole_road::kOrigin);
  const Made other = create("olga", "https://other.example");
  const platform::ASCredentialIdentityStore store(
      QV_DESKTOP_BUNDLE_ID,
      road_.home() + "/.local/state/com.quorvalin.platform/credential-identities");
  const auto offered = [&store] {
    std::vector<std::string> names;
    store.credentialIdentities(std::nullopt, [&names](const auto& identities, const auto&) {
      for (const auto& identity : identities) {
        names.push_back(identity.userName());
      }
    });
    return names;
  };
  ASSERT_EQ(offered(), (std::vector<std::string>{"alice", "bob", "olga"}));
  std::size_t signals = 0;
  const auto signal = [&](std::string_view kind, const std::string& options) {
    ASSERT_TRUE(host->send(signal_message("signal", kind, options)));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer && result_json(*answer)) << host->errors();
    // The desktop has worked on it once the next message on its connection is answered.
    ASSERT_TRUE(
        desktop.events.wait_for({event("received"), request("credentialSignal")}, ++signals));
    ASSERT_TRUE(host->send(R"({"id":"after","type":"status"})"));
    ASSERT_TRUE(next_answer(*host));
  };

  signal("unknownCredential", R"({"rpId":"example.com","credentialId":")" + bob.id + R"("})");
  signal("unknownCredential", R"({"rpId":"example.com","credentialId":")" + other.id + R"("})");
  signal("currentUserDetails", R"({"rpId":"example.com","userId":")" + alice.user_id +
                                   R"(","name":"alice@example.com","displayName":"Alice"})");
  EXPECT_EQ(offered(), (std::vector<std::string>{"olga", "alice@example.com"}));
  // Bob's passkey is not signed with: a sign-in naming it finds nothing.
  ASSERT_TRUE(
      host->send(ceremony_message("get-bob", "get", whole_road::request_options({bob.id}))));
  const auto refused = next_answer(*host);
  ASSERT_TRUE(refused);
  EXPECT_EQ(error_text(*refused, "reason"), "credentialNotFound");

  // Alice's list without her passkey hides it; with it, brings it back.
  signal("allAcceptedCredentials", R"({"rpId":"example.com","userId":")" + alice.user_id +
                                       R"(","allAcceptedCredentialIds":[]})");
  EXPECT_EQ(offered(), (std::vector<std::string>{"olga"}));
  signal("allAcceptedCredentials", R"({"rpId":"example.com","userId":")" + alice.user_id +
                                       R"(","allAcceptedCredentialIds":[")" + alice.id + R"("]})");
  EXPECT_EQ(offered(), (std::vector<std::string>{"olga", "alice@example.com"}));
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
