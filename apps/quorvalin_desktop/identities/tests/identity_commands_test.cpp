// The user's own changes reach the credential identity store: a passkey renamed with `passkeys
// rename` is offered under its new name, one deleted with `passkeys delete` is offered no more.
#include <csignal>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/quorvalin_desktop/tests/program_fixture.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "platform/authentication_services/credential_identity_store.hpp"
#include "webauthn/base64url.hpp"

namespace quorvalin_desktop {
namespace {

class DesktopIdentityCommandsTest : public DesktopProgramTest {
 protected:
  // Registers alice and bob at example.com; their credential IDs, base64url.
  std::vector<std::string> register_two() {
    auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
    EXPECT_TRUE(desktop->line_containing(R"("event":"listening")"));
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    std::vector<std::string> ids;
    for (const char* user : {"alice", "bob"}) {
      ap::PasskeyRegistrationRequest made = registration();
      made.userName = user;
      client.send(request(static_cast<std::uint32_t>(ids.size() + 1), made));
      ids.push_back(
          webauthn::encode_base64url(payload<ap::PasskeyRegistrationResponse>(
                                         client.next(), static_cast<std::uint32_t>(ids.size() + 1))
                                         .credentialId));
    }
    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait_for_exit(), 0);
    return ids;
  }

  // "<credential ID>/<user name>" of each identity the store holds.
  std::vector<std::string> stored() const {
    std::vector<std::string> lines;
    store_.credentialIdentities(std::nullopt, [&lines](const auto& identities, const auto& error) {
      EXPECT_EQ(error, std::nullopt);
      for (const platform::ASPasskeyCredentialIdentity& identity : identities) {
        lines.push_back(webauthn::encode_base64url(identity.credentialID()) + "/" +
                        identity.userName());
      }
    });
    return lines;
  }

  const platform::ASCredentialIdentityStore store_{
      QV_DESKTOP_BUNDLE_ID, home_ + "/.local/state/com.quorvalin.platform/credential-identities"};
};

TEST_F(DesktopIdentityCommandsTest, ARenameAndADeleteOfTheUserReachTheStore) {
  const std::vector<std::string> ids = register_two();
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(stored(), (std::vector<std::string>{ids[0] + "/alice", ids[1] + "/bob"}));
  const std::string password = std::string(kPassword) + "\n";

  const CommandRun renamed =
      command({"passkeys", "rename", "--", ids[0], "alice at work"}, password);
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  const CommandRun deleted = command({"passkeys", "delete", "--", ids[1]}, password);
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(stored(), (std::vector<std::string>{ids[0] + "/alice at work"}));
}

// A passkey hidden because its site said it did not know it is listed as such, and the user can
// have it offered again.
TEST_F(DesktopIdentityCommandsTest, TheUserBringsBackAHiddenPasskey) {
  const std::vector<std::string> ids = register_two();
  ASSERT_EQ(ids.size(), 2u);
  const auto id = webauthn::decode_base64url(ids[1]);
  ASSERT_TRUE(id);
  ASSERT_TRUE(Vault(container_ + "/vault.sqlite3").set_hidden(*id, true));
  const CommandRun list = command({"passkeys", "list"});
  EXPECT_NE(list.out.find(ids[1] + "\texample.com\tbob\thidden\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(ids[0] + "\texample.com\talice\n"), std::string::npos) << list.out;

  const CommandRun unhidden =
      command({"passkeys", "unhide", "--", ids[1]}, std::string(kPassword) + "\n");
  ASSERT_EQ(unhidden.status, 0) << unhidden.err;
  EXPECT_EQ(command({"passkeys", "list"}).out.find("hidden"), std::string::npos);
  EXPECT_EQ(stored(), (std::vector<std::string>{ids[0] + "/alice", ids[1] + "/bob"}));
}

}  // namespace
}  // namespace quorvalin_desktop
