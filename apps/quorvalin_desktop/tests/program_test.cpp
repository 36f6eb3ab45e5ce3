// quorvalin-desktop as the extension meets it: started from a copy of the build's bundle with a
// HOME of its own, it serves the endpoint in the application group's container, answers a real
// IPC client, and leaves no socket behind when it is told to stop or has been idle.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "apps/quorvalin_desktop/tests/program_fixture.hpp"
#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"
#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "testing/desktop_server.hpp"
#include "testing/notify_socket.hpp"
#include "testing/temporary_directory.hpp"
#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

TEST_F(DesktopProgramTest, ServesTheExtensionsEndpointAndStopsOnSigterm) {
  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  EXPECT_EQ(desktop->next_line(), R"({"event":"listening","paths":[")" + socket_ + R"("]})");
  struct stat vault {};
  ASSERT_EQ(::stat((container_ + "/vault.sqlite3").c_str(), &vault), 0);
  EXPECT_EQ(vault.st_mode & 0777, 0600u);
  {
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    EXPECT_EQ(desktop->next_line(),
              R"({"event":"connected","client_id":1,"text":"{\"clientType\":\"autofill\"}"})");

    client.send(request(1, registration()));
    const auto registered = payload<ap::PasskeyRegistrationResponse>(client.next(), 1);
    client.send(request(2, ap::PasskeyAssertionRequest{"example.com",
                                                       ap::Bytes(32, 2),
                                                       ap::UserVerification::Preferred,
                                                       {{0, 0}, {}},
                                                       {},
                                                       "ctx-2"}));
    const auto asserted = payload<ap::PasskeyAssertionResponse>(client.next(), 2);

    const auto object = webauthn::read_attestation_object(registered.attestationObject);
    ASSERT_TRUE(object) << object.error();
    const auto data = webauthn::read_authenticator_data(object->authenticator_data);
    ASSERT_TRUE(data && data->attested);
    std::int64_t algorithm = 0;
    const auto key =
        relying_party::read_cose_key(data->attested->credential_public_key, &algorithm);
    ASSERT_NE(key, nullptr);
    ap::Bytes signed_data = asserted.authenticatorData;
    signed_data.insert(signed_data.end(), asserted.clientDataHash.begin(),
                       asserted.clientDataHash.end());
    EXPECT_TRUE(relying_party::verify(key.get(), signed_data, asserted.signature));
    EXPECT_EQ(asserted.credentialId, registered.credentialId);

    client.send(request(0, ap::NativeStatus{"request-sync", ""}));
    EXPECT_TRUE(desktop->line_containing(R"("request":"nativeStatus")"));
  }
  desktop->signal(SIGTERM);
  EXPECT_TRUE(desktop->line_containing(R"({"event":"stopping","reason":"signal"})"));
  EXPECT_EQ(desktop->wait_for_exit(), 0);
  EXPECT_FALSE(exists(socket_));
  EXPECT_TRUE(exists(container_ + "/vault.sqlite3"));
}

// Set up through the environment, as when the extension starts the desktop: a held request gets
// no answer, and the desktop quits once its last client has been gone for the idle time.
// Whoever launched it learns when it serves: READY=1 on NOTIFY_SOCKET once the endpoint listens.
TEST_F(DesktopProgramTest, SaysItIsReadyOnceItListens) {
  const test_support::NotifySocket notify;
  ASSERT_FALSE(notify.address().empty());
  auto desktop = start({"--idle-exit", "0"}, {{"NOTIFY_SOCKET", notify.address()}});
  EXPECT_EQ(notify.next(), "READY=1");
  EXPECT_TRUE(exists(socket_));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
}

TEST_F(DesktopProgramTest, QuitsByItselfOnceItsLastClientIsGone) {
  auto desktop = start(
      {}, {{"QV_DESKTOP_EVENTS", "-"}, {"QV_DESKTOP_IDLE_EXIT", "1"}, {"QV_DESKTOP_HOLD", "1"}});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  {
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    client.send(request(1, registration()));
    EXPECT_TRUE(desktop->line_containing(R"({"event":"held","client_id":1,"sequence_number":1)"));
    client.send(request(2, ap::LockStatusRequest{}));
    EXPECT_EQ(client.next(), R"({"sequence_number":2,"value":{"Ok":{"isUnlocked":false}}})")
        << "the held registration was answered";
  }
  EXPECT_TRUE(desktop->line_containing(R"({"event":"disconnected","client_id":1})"));
  EXPECT_EQ(desktop->next_line(), R"({"event":"stopping","reason":"idle"})");
  EXPECT_EQ(desktop->wait_for_exit(), 0);
  EXPECT_FALSE(exists(socket_));
}

// A request waiting on the vault (here: another process holds its write lock) holds up no other
// client: a status query is answered meanwhile, and the registration once the lock is gone.
TEST_F(DesktopProgramTest, AClientIsAnsweredWhileAnothersRequestWaitsOnTheVault) {
  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient registering(socket_);
  IpcClient asking(socket_);
  EXPECT_EQ(registering.next(), R"({"command":"connected"})");
  EXPECT_EQ(asking.next(), R"({"command":"connected"})");
  // Locked, the registration waits to set the vault up; unlocked, to store its passkey.
  for (const std::uint32_t number : {1u, 2u}) {
    SCOPED_TRACE(number == 1 ? "locked" : "unlocked");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((container_ + "/vault.sqlite3").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    registering.send(request(number, registration()));
    ASSERT_TRUE(desktop->line_containing(R"("request":"passkeyRegistration")"));
    asking.send(request(number, ap::LockStatusRequest{}));
    EXPECT_EQ(asking.next(), R"({"sequence_number":)" + std::to_string(number) +
                                 R"(,"value":{"Ok":{"isUnlocked":)" +
                                 (number == 1 ? "false" : "true") + "}}}")
        << "the status query waited behind the registration";

    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(registering.next(), number).rpId,
              "example.com");
  }
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

// A second desktop in the same home leaves the endpoint to the first, which goes on serving on
// the socket it bound; the second removes nothing on its way out.
TEST_F(DesktopProgramTest, ASecondDesktopLeavesTheEndpointToTheFirst) {
  auto first = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(first->line_containing(R"("event":"listening")"));
  const ino_t bound = inode_of(socket_);

  auto second = start({"--events", "-", "--idle-exit", "0"}, {}, "second.txt");
  EXPECT_EQ(second->wait_for_exit(), 0);
  EXPECT_EQ(second->next_line(), std::nullopt) << "the second one wrote events";
  EXPECT_NE(errors("second.txt")
                .find("quorvalin-desktop: another desktop is already serving " + socket_ +
                      " (it holds " + socket_ + ".lock); this one quits"),
            std::string::npos)
      << errors("second.txt");
  EXPECT_EQ(inode_of(socket_), bound);
  {
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    client.send(request(1, ap::LockStatusRequest{}));
    EXPECT_EQ(client.next(), R"({"sequence_number":1,"value":{"Ok":{"isUnlocked":false}}})");
  }
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_for_exit(), 0);
  EXPECT_FALSE(exists(socket_));
}

// A socket another kind of server listens on is not taken over: the desktop does not start, and
// that server keeps its socket and its clients.
TEST_F(DesktopProgramTest, ASocketAnotherServerListensOnIsLeftToIt) {
  const std::string path = directory_ / "s.other";
  test_support::ServerHarness other({path});
  const ino_t bound = inode_of(path);

  auto desktop = start({"--socket", path, "--events", "-"}, {});
  EXPECT_EQ(desktop->wait_for_exit(), 1);
  EXPECT_EQ(desktop->next_line(), std::nullopt) << "it reported listening";
  EXPECT_NE(errors().find("quorvalin-desktop: cannot start the IPC server: another server is "
                          "listening on " +
                          path),
            std::string::npos)
      << errors();
  EXPECT_EQ(inode_of(path), bound);
  test_support::RealClient client(
      path, desktop_core::ipc::ClientAnnouncement{desktop_core::ipc::ClientType::cli()});
  EXPECT_TRUE(client.await_connected());
}

// The container holds the socket, the lock and the vault: one that others can write to, or that
// another user owns, is refused before anything in it is used.
TEST_F(DesktopProgramTest, RefusesAContainerThatIsNotTheUsersAlone) {
  std::filesystem::create_directories(container_);
  ASSERT_EQ(::chmod(container_.c_str(), 0777), 0);
  auto desktop = start({"--events", "-"}, {});
  EXPECT_EQ(desktop->wait_for_exit(), 1);
  EXPECT_NE(errors().find("quorvalin-desktop: Refusing " + container_ +
                          ": group and others can write to it (mode 0777)"),
            std::string::npos)
      << errors();
  EXPECT_FALSE(exists(container_ + "/vault.sqlite3"));
  EXPECT_FALSE(exists(socket_));
}

}  // namespace
}  // namespace quorvalin_desktop
