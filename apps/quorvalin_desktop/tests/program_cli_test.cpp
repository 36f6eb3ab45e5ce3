// The desktop's commands for its user, as a terminal or a script runs them: set-up, listing while
// locked, rename and delete, a new master password, an encrypted backup and its import, wrong
// passwords that change nothing, `lock` reaching the running desktop, and changes made beside a
// running desktop's own writes with none lost.
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/tests/program_fixture.hpp"
#include "apps/quorvalin_desktop/tests/vault_files.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

const std::string kRight = std::string(kPassword) + "\n";

// The IDs `passkeys list` printed, in its order, and the user name beside each.
std::vector<std::pair<std::string, std::string>> listed(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    rows.emplace_back(line.substr(0, first), line.substr(second + 1));
  }
  return rows;
}

class DesktopCommandTest : public DesktopProgramTest {
 protected:
  // Registers `users` through a running desktop (which sets the vault up with kPassword).
  void register_users(const std::vector<std::string>& users) {
    auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
    ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    std::uint32_t number = 0;
    for (const std::string& user : users) {
      ap::PasskeyRegistrationRequest made = registration();
      made.userName = user;
      client.send(request(++number, made));
      EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(client.next(), number).rpId,
                "example.com");
    }
    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait_for_exit(), 0);
  }
  const std::string vault_ = container_ + "/vault.sqlite3";
};

TEST_F(DesktopCommandTest, SetUpAsksTwiceWithAHintAndRefusesASecondTime) {
  const CommandRun made = command(
      {"setup"}, "short\n" + std::string(kPassword) + "\nsomething else\n" + kRight + kRight);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("The password is shorter than 8 characters."), std::string::npos);
  EXPECT_NE(made.err.find("Strength: "), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("The two do not match."), std::string::npos) << made.err;
  EXPECT_EQ(made.out, "The vault " + vault_ + " has its master password.\n");
  const CommandRun again = command({"setup"}, kRight + kRight);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("has a master password already"), std::string::npos) << again.err;
}

// Listing needs no password; renaming and deleting do, and a wrong one changes nothing.
TEST_F(DesktopCommandTest, PasskeysAreListedRenamedAndDeleted) {
  register_users({"alice", "bob"});
  const auto rows = listed(command({"passkeys", "list"}).out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].second, "alice");
  EXPECT_EQ(rows[1].second, "bob");
  const std::string before = testing_support::vault_bytes(vault_);
  const CommandRun wrong = command({"passkeys", "delete", "--", rows[0].first}, "the wrong one\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("The master password is wrong."), std::string::npos) << wrong.err;
  EXPECT_TRUE(testing_support::vault_bytes(vault_) == before) << "a wrong password changed it";

  const CommandRun renamed =
      command({"passkeys", "rename", "--", rows[0].first, "alice at work"}, kRight);
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  const CommandRun deleted = command({"passkeys", "delete", "--", rows[1].first}, kRight);
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Deleted " + rows[1].first + " (bob on example.com).\n");
  const auto after = listed(command({"passkeys", "list"}).out);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], (std::pair<std::string, std::string>{rows[0].first, "alice at work"}));
  EXPECT_EQ(command({"passkeys", "delete", "--", rows[1].first}, kRight).status, 1);
  EXPECT_EQ(command({"passkeys", "delete", "--", "not base64url!"}, kRight).status, 2);
  // IDs are given after "--": a base64url ID may start with '-'.
}

// A backup under its own password, imported into another vault (set up on the way) and into the
// same one (nothing twice); a new master password opens the vault, the old one no longer does.
TEST_F(DesktopCommandTest, ABackupRoundTripsAndThePasswordChanges) {
  register_users({"alice", "bob"});
  const std::string backup = directory_ / "passkeys.backup";
  const std::string backup_password = "the backup's own password";
  const CommandRun exported =
      command({"export", backup}, kRight + backup_password + "\n" + backup_password + "\n");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported 2 passkeys to " + backup + ".\n");
  EXPECT_EQ(testing_support::vault_bytes(backup).find("example.com"), std::string::npos)
      << "the backup names a site in the clear";
  EXPECT_EQ(
      command({"export", backup}, kRight + backup_password + "\n" + backup_password + "\n").status,
      1)
      << "an existing file was overwritten";

  const std::string other = directory_ / "other/vault.sqlite3";
  const CommandRun into_new =
      command({"--vault", other, "import", backup},
              "not it\n" + backup_password + "\n" + "a new master one\n" + "a new master one\n");
  EXPECT_EQ(into_new.status, 0) << into_new.err;
  EXPECT_EQ(into_new.out, "Imported 2 passkeys (0 already in the vault).\n");
  EXPECT_EQ(listed(command({"--vault", other, "passkeys", "list"}).out),
            listed(command({"passkeys", "list"}).out));
  const CommandRun again = command({"import", backup}, backup_password + "\n" + kRight);
  EXPECT_EQ(again.out, "Imported 0 passkeys (2 already in the vault).\n") << again.err;

  const CommandRun changed =
      command({"change-password"}, kRight + "the next password\nthe next password\n");
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(
      command({"passkeys", "delete", "--", listed(command({"passkeys", "list"}).out)[0].first},
              kRight)
          .status,
      1)
      << "the old password still opens the vault";
  EXPECT_EQ(command({"export", directory_ / "second.backup"},
                    "the next password\n" + backup_password + "\n" + backup_password + "\n")
                .status,
            0);
}

// `lock` finds the running desktop through its instance lock and locks its vault.
TEST_F(DesktopCommandTest, LockReachesTheRunningDesktop) {
  EXPECT_EQ(command({"lock"}).out, "No desktop is running; its vault is locked.\n");
  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  client.send(request(1, registration()));
  EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(client.next(), 1).rpId, "example.com");
  client.send(request(2, ap::LockStatusRequest{}));
  EXPECT_EQ(client.next(), R"({"sequence_number":2,"value":{"Ok":{"isUnlocked":true}}})");

  const CommandRun locked = command({"lock"});
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_NE(locked.out.find("Locked the desktop serving " + socket_), std::string::npos)
      << locked.out;
  EXPECT_TRUE(desktop->line_containing(R"({"event":"locked","reason":"signal"})"));
  client.send(request(3, ap::LockStatusRequest{}));
  EXPECT_EQ(client.next(), R"({"sequence_number":3,"value":{"Ok":{"isUnlocked":false}}})");
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

// While the desktop stores passkeys for a client, commands rename and delete others: every write
// of both is there at the end.
TEST_F(DesktopCommandTest, CommandsBesideARunningDesktopLoseNoWrite) {
  register_users({"first", "second", "third"});
  const auto before = listed(command({"passkeys", "list"}).out);
  ASSERT_EQ(before.size(), 3u);
  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  constexpr std::uint32_t kMade = 12;
  std::thread registering([&] {
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    for (std::uint32_t n = 1; n <= kMade; ++n) {
      ap::PasskeyRegistrationRequest made = registration();
      made.userName = "made " + std::to_string(n);
      client.send(request(n, made));
      EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(client.next(), n).rpId, "example.com");
    }
  });
  EXPECT_EQ(command({"passkeys", "rename", "--", before[0].first, "renamed"}, kRight).status, 0);
  EXPECT_EQ(command({"passkeys", "delete", "--", before[1].first}, kRight).status, 0);
  registering.join();
  const auto after = listed(command({"passkeys", "list"}).out);
  EXPECT_EQ(after.size(), 3u - 1 + kMade);
  EXPECT_EQ(after[0], (std::pair<std::string, std::string>{before[0].first, "renamed"}));
  EXPECT_EQ(after[1], before[2]);
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

}  // namespace
}  // namespace quorvalin_desktop
