// The running desktop's lock and prompts from outside: locked at start, unlocked by a request's
// password, locked again by SIGUSR1 and after its idle time; a test script for its prompts only
// with an explicit vault; without any prompt a request that needs one fails at once; and cancels
// racing their answers leave no passkey behind.
#include <csignal>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/tests/program_fixture.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

std::string lock_status(IpcClient& client, std::uint32_t number) {
  client.send(request(number, ap::LockStatusRequest{}));
  return client.next().value_or("(no answer)");
}

std::string unlocked(std::uint32_t number, bool yes) {
  return R"({"sequence_number":)" + std::to_string(number) + R"(,"value":{"Ok":{"isUnlocked":)" +
         (yes ? "true" : "false") + "}}}";
}

std::size_t credentials_in(const std::string& vault) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(vault.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM credentials", -1, &query, nullptr);
  const std::size_t count = sqlite3_step(query) == SQLITE_ROW
                                ? static_cast<std::size_t>(sqlite3_column_int(query, 0))
                                : 0;
  sqlite3_finalize(query);
  sqlite3_close(db);
  return count;
}

TEST_F(DesktopProgramTest, LockedAtStartUnlockedByThePasswordLockedAgainBySignalAndIdle) {
  {
    auto desktop = start({"--events", "-", "--idle-exit", "0", "--lock-after", "0"}, {});
    ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
    IpcClient client(socket_);
    EXPECT_EQ(client.next(), R"({"command":"connected"})");
    EXPECT_EQ(lock_status(client, 1), unlocked(1, false));
    client.send(request(2, registration()));
    EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(client.next(), 2).rpId, "example.com");
    EXPECT_EQ(lock_status(client, 3), unlocked(3, true));
    desktop->signal(SIGUSR1);
    EXPECT_TRUE(desktop->line_containing(R"({"event":"locked","reason":"signal"})"));
    EXPECT_EQ(lock_status(client, 4), unlocked(4, false));
    desktop->signal(SIGTERM);
    EXPECT_EQ(desktop->wait_for_exit(), 0);
  }
  // Locked again by itself a second after its last request.
  auto desktop = start({"--events", "-", "--idle-exit", "0", "--lock-after", "1"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  client.send(request(1, registration()));
  EXPECT_EQ(payload<ap::PasskeyRegistrationResponse>(client.next(), 1).rpId, "example.com");
  EXPECT_TRUE(desktop->line_containing(R"({"event":"locked","reason":"idle"})"));
  EXPECT_EQ(lock_status(client, 2), unlocked(2, false));
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

// The test script answers without the user, so it needs a vault the test names.
TEST_F(DesktopProgramTest, TestPromptsNeedAnExplicitVault) {
  auto desktop = start({"--events", "-"}, {{"QV_DESKTOP_VAULT", ""}});
  EXPECT_EQ(desktop->wait_for_exit(), 2);
  EXPECT_NE(errors().find("quorvalin-desktop: --test-prompts (QV_DESKTOP_TEST_PROMPTS) answers "
                          "prompts without the user, so it needs a test vault named with --vault "
                          "(QV_DESKTOP_VAULT); refusing to start"),
            std::string::npos)
      << errors();
  EXPECT_FALSE(exists(container_ + "/vault.sqlite3"));
}

// No prompt can be shown: a request that needs one is refused at once, saying why, in its
// answer and in the log.
TEST_F(DesktopProgramTest, WithoutAPromptARequestThatNeedsOneFailsAtOnce) {
  auto desktop = start({"--events", "-", "--idle-exit", "0", "--log"},
                       {{"QV_DESKTOP_TEST_PROMPTS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  client.send(request(1, registration()));
  EXPECT_EQ(client.next(),
            R"({"sequence_number":1,"value":{"Err":{"Internal":"The desktop cannot ask the )"
            R"(user: no prompt can be shown (no display)."}}})");
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
  EXPECT_NE(errors().find("Registration for example.com refused: it needs the user, and no "
                          "prompt can be shown (no display)"),
            std::string::npos)
      << errors();
}

// A prompt left open ends when its request is cancelled, and the request is answered as refused.
TEST_F(DesktopProgramTest, ACancelEndsTheOpenPrompt) {
  auto desktop =
      start({"--events", "-", "--idle-exit", "0"}, {{"QV_DESKTOP_TEST_PROMPTS", "wait"}});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  client.send(request(1, registration()));
  ASSERT_TRUE(desktop->line_containing(R"("request":"passkeyRegistration")"));
  client.send(request(0, ap::CancelRequest{"ctx-1"}));
  EXPECT_EQ(
      client.next(),
      R"({"sequence_number":1,"value":{"Err":{"Internal":"The user cancelled the request."}}})");
  EXPECT_EQ(credentials_in(container_ + "/vault.sqlite3"), 0u);

  // Stopping ends an open prompt too, so that the desktop can go.
  client.send(request(2, registration()));
  EXPECT_TRUE(desktop->line_containing(R"("request":"passkeyRegistration")"));
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

// Registrations cancelled at once, or just after their answer arrived (as when the page gave up
// while the answer was on its way): none of them stays; the one never cancelled does.
TEST_F(DesktopProgramTest, CancelsRacingTheirAnswersLeaveNoPasskeyBehind) {
  constexpr std::uint32_t kRounds = 40;
  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  ap::PasskeyRegistrationRequest quick = registration();
  quick.userVerification = ap::UserVerification::Discouraged;
  for (std::uint32_t round = 1; round <= kRounds; ++round) {
    quick.context = "race-" + std::to_string(round);
    client.send(request(round, quick));
    if (round % 2 == 1) {
      client.send(request(0, ap::CancelRequest{quick.context}));
      EXPECT_TRUE(client.next());  // the registration's answer, or its refusal
    } else {
      EXPECT_TRUE(client.next());
      client.send(request(0, ap::CancelRequest{quick.context}));
    }
  }
  quick.context = "kept";
  client.send(request(kRounds + 1, quick));  // after every roll-back on the vault's thread
  const auto kept = payload<ap::PasskeyRegistrationResponse>(client.next(), kRounds + 1);
  EXPECT_EQ(kept.rpId, "example.com");
  EXPECT_EQ(credentials_in(container_ + "/vault.sqlite3"), 1u);
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

}  // namespace
}  // namespace quorvalin_desktop
