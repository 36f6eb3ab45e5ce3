// Credentials made and used through the real programs, each checked by a relying party's server:
// the extension launches the desktop, which creates the passkeys and signs with them.
#include <gtest/gtest.h>

#include "tests/whole_road/ceremonies.hpp"
#include "tests/whole_road/relying_party.hpp"

namespace whole_road {
namespace {

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(road_.ready());
    if (const auto reason = verifier_unavailable(road_)) {
      GTEST_SKIP() << *reason;
    }
  }

  Road road_;
  RelyingParty relying_party_{road_};
};

// Two users, so that a desktop ignoring the allowed list or the picked identity signs with the
// wrong (most recent) key and the check fails.
TEST_F(CredentialsTest, EverySignInVerifiesAgainstTheRegisteredKey) {
  const auto alice = register_passkey(road_, {"alice", {-7}, {}, "required"});
  const auto bob = register_passkey(road_, {"bob", {-8}, {}, "preferred"});
  ASSERT_TRUE(alice && bob);
  const auto alice_key =
      relying_party_.verify_registration(alice->options_file, alice->response_file);
  const auto bob_key = relying_party_.verify_registration(bob->options_file, bob->response_file);
  ASSERT_TRUE(alice_key && bob_key);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> options;
    const Registration& expected;
    const std::string& key;
  };
  const Case cases[] = {
      {"allowed list naming the older credential",
       {},
       request_options({alice->credential_id}),
       *alice,
       *alice_key},
      {"discoverable: the most recent credential", {}, std::nullopt, *bob, *bob_key},
      {"identity picked, with its vault item",
       {"--credential-id", alice->credential_id, "--user-name", "alice", "--user-handle",
        alice->user_handle, "--record-identifier", "vault-item-alice"},
       std::nullopt,
       *alice,
       *alice_key},
      {"identity picked, without a vault item",
       {"--credential-id", bob->credential_id, "--user-name", "bob", "--user-handle",
        bob->user_handle},
       std::nullopt,
       *bob,
       *bob_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signed_in = sign_in(road_, c.arguments, c.options);
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->credential_id, c.expected.credential_id);
    EXPECT_TRUE(relying_party_.verify_authentication(signed_in->options_file,
                                                     signed_in->response_file, c.key));
  }
}

// The same options, but asking for user verification (the relying party's server changed its
// mind): a copy beside `options`.
std::string requiring_verification(const std::string& options) {
  std::string text = read_file(options);
  const std::string discouraged = R"("userVerification":"discouraged")";
  const std::size_t at = text.find(discouraged);
  EXPECT_NE(at, std::string::npos) << text;
  if (at != std::string::npos) {
    text.replace(at, discouraged.size(), R"("userVerification":"required")");
  }
  write_file(options + ".required", text);
  return options + ".required";
}

// UV is claimed only when the master password was typed in the request's prompt: a server that
// requires user verification accepts the ceremonies that asked for it and refuses those that
// discouraged it (answered unlocked without the password: the registration's prompt without a
// password field, the sign-in with no prompt at all).
TEST_F(CredentialsTest, TheRelyingPartySeesUserVerificationOnlyAfterThePassword) {
  const Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto verified = register_passkey(road_, {"alice", {-7}, {}, "required"});
  ASSERT_TRUE(verified);
  const auto alice_key =
      relying_party_.verify_registration(verified->options_file, verified->response_file);
  const auto unverified = register_passkey(road_, {"bob", {-7}, {}, "discouraged"});
  ASSERT_TRUE(alice_key && unverified);
  const auto bob_key =
      relying_party_.verify_registration(unverified->options_file, unverified->response_file);
  ASSERT_TRUE(bob_key);
  const RunResult refused = relying_party_.check(
      "registration", requiring_verification(unverified->options_file), unverified->response_file);
  EXPECT_TRUE(refused.exited(1)) << refused.describe();
  EXPECT_NE(refused.err.find("User verification"), std::string::npos) << refused.describe();

  const auto silent =
      sign_in(road_, {}, request_options({unverified->credential_id}, "discouraged"));
  ASSERT_TRUE(silent);
  EXPECT_TRUE(
      relying_party_.verify_authentication(silent->options_file, silent->response_file, *bob_key));
  const RunResult silent_refused =
      relying_party_.check("authentication", requiring_verification(silent->options_file),
                           silent->response_file, *bob_key);
  EXPECT_TRUE(silent_refused.exited(1)) << silent_refused.describe();
  const auto asked = sign_in(road_, {}, request_options({unverified->credential_id}, "required"));
  ASSERT_TRUE(asked);
  const RunResult asked_verified =
      relying_party_.check("authentication", asked->options_file, asked->response_file, *bob_key);
  EXPECT_TRUE(asked_verified.exited(0)) << asked_verified.describe();
  EXPECT_NE(asked_verified.out.find(R"("userVerified":true)"), std::string::npos)
      << asked_verified.describe();

  // What the desktop asked: each registration (the first one setting the vault up), and the
  // sign-in that wanted the user verified; the silent one asked nothing.
  const auto prompts = desktop.events.matching({event("prompt")});
  ASSERT_EQ(prompts.size(), 3u) << desktop.events.path();
  EXPECT_NE(prompts[0].find(R"("kind":"create")"), std::string::npos) << prompts[0];
  EXPECT_NE(prompts[0].find(R"("user_name":"alice","accounts":[],"password":true,)"
                            R"("new_password":true)"),
            std::string::npos)
      << prompts[0];
  EXPECT_NE(prompts[1].find(R"("user_name":"bob","accounts":[],"password":false,)"),
            std::string::npos)
      << prompts[1];
  EXPECT_NE(prompts[2].find(R"("kind":"sign-in")"), std::string::npos) << prompts[2];
  EXPECT_NE(prompts[2].find(R"("password":true,"new_password":false)"), std::string::npos)
      << prompts[2];
}

// Systems before 15.0 pass no excluded credentials to the extension, so there the desktop never
// learns of the exclusion and makes a second credential; from 15.0 on it refuses.
TEST_F(CredentialsTest, ExcludedCredentialIsRefusedFromSystem15) {
  const Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto alice = register_passkey(road_, {"alice", {-7}, {}, "required"});
  ASSERT_TRUE(alice);

  const std::string options_file = road_.file("excluding.json");
  write_file(options_file, creation_options({"alice", {-7}, {alice->credential_id}, "required"}));
  const auto register_on = [&](const char* version) {
    return road_.extension({"--os-version", version, "register", "--origin", std::string(kOrigin),
                            "--options", options_file});
  };

  const RunResult refused = register_on("15.0");
  EXPECT_TRUE(refused.exited(1)) << refused.describe();
  EXPECT_EQ(error_reply(refused.out), extension_error(102, "InvalidStateError"))
      << refused.describe();

  const RunResult made = register_on("14.6");
  ASSERT_TRUE(made.exited(0)) << made.describe();
  write_file(options_file + ".response", made.out);
  EXPECT_TRUE(relying_party_.verify_registration(options_file, options_file + ".response"));

  const auto sent = desktop.events.matching({event("received"), request("passkeyRegistration")});
  ASSERT_EQ(sent.size(), 3u) << desktop.events.path();
  EXPECT_NE(event_text(sent[1]).find("\"excludedCredentials\":[["), std::string::npos) << sent[1];
  EXPECT_NE(event_text(sent[2]).find("\"excludedCredentials\":[]"), std::string::npos) << sent[2];
}

}  // namespace
}  // namespace whole_road
