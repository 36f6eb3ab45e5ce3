// Against the machine's real journal, when one is listening.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "platform/os_log/os_log_backend.hpp"

namespace platform {
namespace {

// The value of `field` in the journal's current entry.
std::optional<std::string> entry_field(sd_journal* journal, const char* field) {
  const void* data = nullptr;
  size_t length = 0;
  if (sd_journal_get_data(journal, field, &data, &length) < 0) {
    return std::nullopt;
  }
  const std::string text(static_cast<const char*>(data), length);
  return text.substr(std::strlen(field) + 1);  // drop "FIELD="
}

TEST(OsLogJournal, AnEntryArrivesWithItsFields) {
  if (!journal_reachable()) {
    GTEST_SKIP() << "no journal is listening on /run/systemd/journal/socket";
  }
  sd_journal* journal = nullptr;
  if (const int error = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY); error < 0) {
    GTEST_SKIP() << "the journal cannot be read here: " << std::strerror(-error);
  }
  const std::string category =
      "journal-test-" + std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string match = "OS_LOG_CATEGORY=" + category;
  ASSERT_GE(sd_journal_add_match(journal, match.c_str(), 0), 0);
  ASSERT_GE(sd_journal_seek_tail(journal), 0);

  make_journal_backend()->write(
      OsLogEntry{"com.quorvalin.test", category, OsLogType::Error, "went wrong  path=\"/tmp/x\""});

  bool found = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    found = sd_journal_next(journal) > 0;
    if (!found) {
      sd_journal_wait(journal, 200'000);
    }
  }
  ASSERT_TRUE(found) << "the entry did not reach the journal within 10 s";
  EXPECT_EQ(entry_field(journal, "MESSAGE"), "went wrong  path=\"/tmp/x\"");
  EXPECT_EQ(entry_field(journal, "PRIORITY"), "3");
  EXPECT_EQ(entry_field(journal, "SYSLOG_IDENTIFIER"), "com.quorvalin.test");
  EXPECT_EQ(entry_field(journal, "OS_LOG_SUBSYSTEM"), "com.quorvalin.test");
  EXPECT_EQ(entry_field(journal, "OS_LOG_TYPE"), "error");
  sd_journal_close(journal);
}

}  // namespace
}  // namespace platform
