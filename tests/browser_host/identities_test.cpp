// The host as the system's side of the credential identity store: it offers what the store holds
// for the page's relying party without asking the desktop, and signs in with the identity the
// user picked as the system does (without user interface first, declined with code 100, then
// the interface for exactly that credential), ending with code 101 when the desktop no longer
// holds it. Real host, real desktop, the relying party's check of every credential.
#include <gtest/gtest.h>

#include "platform/authentication_services/credential_identity_store.hpp"
#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/relying_party.hpp"
#include "webauthn/base64url.hpp"

namespace browser_host_test {
namespace {

using whole_road::event;
using whole_road::request;

constexpr const char* kStoreDirectory =
    "/.local/state/com.quorvalin.platform/credential-identities";

class BrowserHostIdentities : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  // The store of the bundle's application, as the desktop writes it under the road's HOME.
  platform::ASCredentialIdentityStore store() const {
    return platform::ASCredentialIdentityStore(QV_DESKTOP_BUNDLE_ID,
                                               road_.home() + kStoreDirectory);
  }

  // Registers `user` through the host; its credential ID (base64url), or "" (a test failure).
  std::string create(NativeHost& host, const std::string& user) {
    EXPECT_TRUE(host.send(ceremony_message("create-" + user, "create", creation(user))));
    const auto created = next_answer(host);
    EXPECT_TRUE(created && result_json(*created)) << host.errors();
    return created ? whole_road::text(*created, {"result", "id"}).value_or("") : "";
  }

  // The identities answer's result for `rp_id` (none: the origin's host) as compact JSON.
  std::optional<std::string> offered(NativeHost& host, const std::string& extra = "") {
    EXPECT_TRUE(host.send(R"({"id":"offer","type":"identities","origin":"https://example.com")" +
                          extra + "}"));
    const auto answer = next_answer(host);
    return answer ? result_json(*answer) : std::nullopt;
  }

  whole_road::Road road_;
};

TEST_F(BrowserHostIdentities, TheStoresIdentitiesOfTheRelyingPartyAreOfferedWithoutTheDesktop) {
  const auto save = [this](std::string rp, std::string user, std::uint8_t id) {
    store().saveCredentialIdentities({platform::ASPasskeyCredentialIdentity(
                                         std::move(rp), std::move(user), {id, id}, {1}, "record")},
                                     [](bool success, const auto&) { EXPECT_TRUE(success); });
  };
  save("example.com", "alice", 0xA1);
  save("other.example", "mallory", 0xEE);
  save("example.com", "bob", 0xB2);
  const auto host = start_host(road_);

  EXPECT_EQ(offered(*host), R"({"identities":[{"credentialId":"oaE","userName":"alice"},)"
                            R"({"credentialId":"srI","userName":"bob"}]})");
  EXPECT_EQ(offered(*host, R"(,"rpId":"example.com")"), offered(*host));
  // A site may not ask for another's identities.
  ASSERT_TRUE(host->send(
      R"({"id":"other","type":"identities","origin":"https://example.com","rpId":"other.example"})"));
  const auto refused = next_answer(*host);
  ASSERT_TRUE(refused);
  EXPECT_EQ(error_name(*refused), "SecurityError");
  EXPECT_EQ(error_code(*refused), 5);
  for (const std::string& bad : std::vector<std::string>{
           R"({"id":"b","type":"identities"})",
           R"({"id":"b","type":"identities","origin":"https://example.com","rpId":7})",
           ceremony_message("b", "get", whole_road::request_options({}), whole_road::kOrigin,
                            R"(,"credentialId":[])")}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(host->send(bad));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id_of(*answer), "b");
    EXPECT_EQ(error_name(*answer), "TypeError");
    EXPECT_EQ(error_code(*answer), 1);
  }
  // Neither launched nor asked: no desktop runs from the copy.
  EXPECT_TRUE(road_.desktop_processes().empty());

  // A damaged store offers nothing (and tells the host's log why).
  whole_road::write_file(*store().path(), "{");
  EXPECT_EQ(offered(*host), R"({"identities":[]})");
  EXPECT_NE(host->errors().find("is damaged"), std::string::npos) << host->errors();
}

TEST_F(BrowserHostIdentities, APickedIdentitySignsInWithExactlyThatCredential) {
  if (const auto reason = whole_road::verifier_unavailable(road_)) {
    GTEST_SKIP() << *reason;
  }
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  const whole_road::RelyingParty relying_party(road_);

  const std::string alice_options = creation("alice");
  ASSERT_TRUE(host->send(ceremony_message("create-alice", "create", alice_options)));
  const auto alice_created = next_answer(*host);
  ASSERT_TRUE(alice_created && result_json(*alice_created)) << host->errors();
  const std::string alice = whole_road::text(*alice_created, {"result", "id"}).value_or("");
  const std::string alice_file = road_.new_file("alice") + ".json";
  whole_road::write_file(alice_file, alice_options);
  whole_road::write_file(alice_file + ".response", *result_json(*alice_created));
  const auto credential = relying_party.verify_registration(alice_file, alice_file + ".response");
  ASSERT_TRUE(credential);
  create(*host, "bob");  // stored after alice: what a sign-in without a pick would use
  const auto listed = offered(*host);
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->find(R"({"credentialId":")" + alice + R"(","userName":"alice"})"),
            std::string::npos)
      << *listed;

  const std::string options = whole_road::request_options({});
  ASSERT_TRUE(host->send(ceremony_message("pick", "get", options, whole_road::kOrigin,
                                          R"(,"credentialId":")" + alice + "\"")));
  const auto signed_in = next_answer(*host);
  ASSERT_TRUE(signed_in && result_json(*signed_in)) << host->errors();
  EXPECT_EQ(whole_road::text(*signed_in, {"result", "id"}), alice);
  const std::string file = road_.new_file("pick") + ".json";
  whole_road::write_file(file, options);
  whole_road::write_file(file + ".response", *result_json(*signed_in));
  EXPECT_TRUE(relying_party.verify_authentication(file, file + ".response", *credential));
  // The system's road: declined without interface (the desktop never saw that one), then the
  // named credential's assertion, never the relying party's list.
  EXPECT_NE(host->errors().find("declined (code 100)"), std::string::npos) << host->errors();
  const auto asked =
      desktop.events.matching({event("received"), request("passkeyAssertionWithoutUserInterface")});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(whole_road::event_text(asked[0]).find("\"userName\":\"alice\""), std::string::npos)
      << asked[0];
  EXPECT_TRUE(desktop.events.matching({event("received"), request("passkeyAssertion\"")}).empty());
}

TEST_F(BrowserHostIdentities, AnIdentityTheDesktopOrTheStoreNoLongerHoldsEndsWith101) {
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  // In the store but not in the vault (deleted while the desktop was not running).
  store().saveCredentialIdentities(
      {platform::ASPasskeyCredentialIdentity("example.com", "gone", {7, 7, 7}, {1}, std::nullopt)},
      [](bool success, const auto&) { EXPECT_TRUE(success); });
  const auto host = start_host(road_);
  const std::string options = whole_road::request_options({});
  struct Case {
    const char* name;
    std::string credential_id;
    std::size_t desktop_asked;
  };
  for (const Case& c :
       {Case{"not in the vault", webauthn::encode_base64url(platform::Bytes{7, 7, 7}), 1},
        Case{"not in the store", "CAgI", 1}, Case{"not base64url", "*", 1}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host->send(ceremony_message(c.name, "get", options, whole_road::kOrigin,
                                            R"(,"credentialId":")" + c.credential_id + "\"")));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(error_name(*answer), "NotAllowedError");
    EXPECT_EQ(error_text(*answer, "domain"), "ASExtensionErrorDomain");
    EXPECT_EQ(error_code(*answer), 101);
    EXPECT_EQ(error_text(*answer, "reason"), "credentialNotFound");
    // Only the identity the store held reached the desktop.
    EXPECT_EQ(desktop.events
                  .matching({event("received"), request("passkeyAssertionWithoutUserInterface")})
                  .size(),
              c.desktop_asked);
  }
}

}  // namespace
}  // namespace browser_host_test
