// The desktop keeps the system's credential identity store current: the real quorvalin-desktop,
// started from a copy of the build's bundle with a HOME of its own, saves each passkey it
// registers to the store of its application, where the system (the browser host) reads it.
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/quorvalin_desktop/tests/desktop_process.hpp"
#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "platform/authentication_services/credential_identity_store.hpp"
#include "testing/temporary_directory.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
using testing_support::DesktopProcess;
using testing_support::IpcClient;

std::string request(std::uint32_t number, const ap::ExtensionRequest& body) {
  std::string text;
  EXPECT_EQ(ap::write_request_message({number, body}, text), std::nullopt);
  return text;
}

// The credential ID of a registration's answer.
ap::Bytes registered_id(const std::optional<std::string>& answer) {
  ap::ReadResult<ap::IncomingMessage> read = ap::read_incoming_message(answer.value_or(""));
  const auto* response = read ? std::get_if<ap::ResponseMessage>(&read.value()) : nullptr;
  const auto* json = response ? std::get_if<ap::JsonPayload>(&response->value) : nullptr;
  EXPECT_NE(json, nullptr) << answer.value_or("(nothing)");
  if (json == nullptr) {
    return {};
  }
  auto record = ap::convert_payload<ap::PasskeyRegistrationResponse>(json->value());
  EXPECT_TRUE(record) << *answer;
  return record ? record.value().credentialId : ap::Bytes{};
}

ap::PasskeyRegistrationRequest registration(std::string rp, std::string user, std::uint8_t handle) {
  return {std::move(rp),
          ap::Bytes(32, 1),
          ap::UserVerification::Required,
          {{640, 360}, {}},
          std::move(user),
          {handle},
          {-7},
          {},
          "ctx-" + std::to_string(handle)};
}

class DesktopIdentitySyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::copy_bundle(QV_DESKTOP_BUNDLE, directory_ / "apps/Quorvalin.app");
    std::filesystem::create_directories(home_);
  }

  std::unique_ptr<DesktopProcess> start() {
    auto desktop = std::make_unique<DesktopProcess>(
        directory_ / "apps/Quorvalin.app/Contents/MacOS/quorvalin-desktop",
        std::vector<std::string>{"--events", "-", "--idle-exit", "0"}, home_,
        std::map<std::string, std::string>{
            {"XDG_STATE_HOME", home_ + "/.local/state"},
            // The desktop that asks, its prompts answered by its test script.
            {"QV_DESKTOP_VAULT", container_ + "/vault.sqlite3"},
            {"QV_DESKTOP_TEST_PROMPTS", "accept:the identity tests' password"}},
        directory_ / "stderr.txt");
    EXPECT_TRUE(desktop->line_containing(R"("event":"listening")"));
    return desktop;
  }

  // "<rp>/<user>/<credential ID's size>/<user handle's first byte>" of each stored identity.
  std::vector<std::string> stored() const {
    std::vector<std::string> lines;
    store_.credentialIdentities(
        std::nullopt, [&lines](const auto& identities, const std::optional<platform::Error>& e) {
          EXPECT_EQ(e, std::nullopt) << e->localizedDescription();
          for (const platform::ASPasskeyCredentialIdentity& identity : identities) {
            lines.push_back(identity.relyingPartyIdentifier() + "/" + identity.userName() + "/" +
                            std::to_string(identity.credentialID().size()) + "/" +
                            std::to_string(identity.userHandle().at(0)));
          }
        });
    return lines;
  }

  test_support::TemporaryDirectory directory_;
  const std::string home_ = directory_ / "home";
  const std::string container_ = home_ + "/Library/Group Containers/" + QV_APP_GROUP;
  // The system's side: the store of the desktop's application, where the user's state lives.
  const platform::ASCredentialIdentityStore store_{
      QV_DESKTOP_BUNDLE_ID, home_ + "/.local/state/com.quorvalin.platform/credential-identities"};
};

TEST_F(DesktopIdentitySyncTest, EachRegisteredPasskeyIsSavedToTheStoreOfTheDesktopsApplication) {
  auto desktop = start();
  IpcClient client(container_ + "/s.af");
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  client.send(request(1, registration("example.com", "alice", 0xA1)));
  const ap::Bytes first = registered_id(client.next());
  client.send(request(2, registration("example.org", "bob", 0xB2)));
  registered_id(client.next());

  EXPECT_EQ(stored(),
            (std::vector<std::string>{"example.com/alice/16/161", "example.org/bob/16/178"}));
  store_.credentialIdentities("example.com", [&first](const auto& identities, const auto&) {
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities[0].credentialID(), first);
  });
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

// While the desktop was not running the store went out of step (an identity of a passkey the
// vault never held); at start it holds exactly the vault's passkeys again.
TEST_F(DesktopIdentitySyncTest, AtStartTheStoreIsReplacedWithTheVaultsPasskeys) {
  {
    auto desktop = start();
    IpcClient client(container_ + "/s.af");
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    client.send(request(1, registration("example.com", "alice", 0xA1)));
    registered_id(client.next());
    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait_for_exit(), 0);
  }
  store_.replaceCredentialIdentities(
      {platform::ASPasskeyCredentialIdentity("example.net", "stale", {9}, {0xEE}, std::nullopt)},
      [](bool success, const auto&) { EXPECT_TRUE(success); });
  ASSERT_EQ(stored(), (std::vector<std::string>{"example.net/stale/1/238"}));

  auto desktop = start();
  EXPECT_EQ(stored(), (std::vector<std::string>{"example.com/alice/16/161"}));
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

}  // namespace
}  // namespace quorvalin_desktop
