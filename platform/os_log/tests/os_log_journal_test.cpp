// The journal backend against a real journal (scripts/journal starts a private one for a test
// run where none runs), read back with journalctl as a person would.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os_log/os_log_backend.hpp"
#include "testing/journal.hpp"

namespace platform {
namespace {

TEST(OsLogJournal, EachTypeArrivesWithItsFields) {
  if (const auto reason = test_support::journal_unavailable()) {
    GTEST_SKIP() << *reason;
  }
  // Other tests write to the same journal at the same time: this category is the test's own.
  const std::string category =
      "journal-test-" + std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  test_support::JournalFollower journal({"OS_LOG_CATEGORY=" + category});

  const struct {
    OsLogType type;
    std::string line;
    const char* type_name;
    const char* priority;
  } cases[] = {
      {OsLogType::Debug, "a debug line", "debug", "7"},
      {OsLogType::Info, "an info line", "info", "6"},
      {OsLogType::Default, "went wrong  path=\"/tmp/x\"", "default", "5"},
      {OsLogType::Error, "two\nlines", "error", "3"},
      {OsLogType::Fault, "caf\xC3\xA9 \xE2\x82\xAC", "fault", "2"},
  };
  const auto backend = make_journal_backend();
  for (const auto& c : cases) {
    backend->write(OsLogEntry{"com.quorvalin.test", category, c.type, c.line});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type_name);
    const auto entry = journal.wait_for([&](const test_support::JournalEntry& e) {
      return e.count("MESSAGE") && e.at("MESSAGE") == c.line;
    });
    if (!entry && test_support::journal_unavailable()) {
      GTEST_SKIP() << "the journal stopped during the test (another run's private journal?)";
    }
    ASSERT_TRUE(entry) << "the entry did not reach the journal";
    EXPECT_EQ(entry->at("OS_LOG_SUBSYSTEM"), "com.quorvalin.test");
    EXPECT_EQ(entry->at("OS_LOG_CATEGORY"), category);
    EXPECT_EQ(entry->at("OS_LOG_TYPE"), c.type_name);
    EXPECT_EQ(entry->at("PRIORITY"), c.priority);
    EXPECT_EQ(entry->at("SYSLOG_IDENTIFIER"), "com.quorvalin.test");
    EXPECT_EQ(entry->at("_PID"), std::to_string(::getpid()));
  }
  EXPECT_EQ(journal.entries().size(), std::size(cases));
}

}  // namespace
}  // namespace platform
