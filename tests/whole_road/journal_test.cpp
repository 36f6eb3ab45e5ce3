// The extension program's OS log in a real journal (scripts/journal starts a private one for a
// test run where none runs): without --log, both halves' lines go to the journal that listens and
// nowhere else, each with the fields that select it.
#include "testing/journal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {
namespace {

using test_support::JournalEntry;

constexpr char kSubsystem[] = "com.quorvalin.desktop.autofill-extension";

std::string field(const JournalEntry& entry, const std::string& name) {
  const auto found = entry.find(name);
  return found == entry.end() ? "" : found->second;
}

// Microseconds since the epoch, as the journal stamps its entries.
unsigned long long realtime_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

TEST(JournalTest, ARegistrationsExtensionLinesAreReadBackFromTheJournal) {
  if (const auto reason = test_support::journal_unavailable()) {
    GTEST_SKIP() << *reason;
  }
  Road road;
  ASSERT_TRUE(road.ready());
  const Desktop desktop = road.start_desktop();
  ASSERT_TRUE(desktop.process);

  const unsigned long long started = realtime_now();
  const std::string name = road.new_file("extension");
  ChildProcess extension(road.extension_executable(),
                         {"register", "--origin", std::string(kOrigin), "--user", "alice"},
                         road.environment(), name + ".out", name + ".err");
  ASSERT_TRUE(extension.started());
  const auto exit = extension.wait();
  ASSERT_TRUE(exit && exit->exited(0)) << describe(exit) << "\n" << extension.errors();

  // Process ids come round again, so an entry of an earlier process with this one's id is older
  // than this run.
  test_support::JournalFollower journal(
      {"_PID=" + std::to_string(extension.pid()), std::string("OS_LOG_SUBSYSTEM=") + kSubsystem});
  const auto this_run = [&](const JournalEntry& entry) {
    return std::strtoull(field(entry, "__REALTIME_TIMESTAMP").c_str(), nullptr, 10) >= started;
  };
  // The front end's lines and the core's, in the order the process wrote them. Entries reach the
  // journal in that order, so once the last of them is there the others are too.
  const std::vector<std::string> expected = {
      "credential-provider default 5: [autofill-extension] initializing extension",
      "credential-provider default 5: [autofill-extension] Connecting to Quorvalin over IPC",
      "default default 5: Connected to server",
      "credential-provider default 5: [autofill-extension] Successfully connected to Quorvalin "
      "(attempt 1)",
      "credential-provider default 5: [autofill-extension] deinitializing extension",
  };
  const auto described = [](const JournalEntry& entry) {
    return field(entry, "OS_LOG_CATEGORY") + " " + field(entry, "OS_LOG_TYPE") + " " +
           field(entry, "PRIORITY") + ": " + field(entry, "MESSAGE");
  };
  const bool arrived = journal
                           .wait_for([&](const JournalEntry& entry) {
                             return this_run(entry) && described(entry) == expected.back();
                           })
                           .has_value();
  if (!arrived && test_support::journal_unavailable()) {
    GTEST_SKIP() << "the journal stopped during the test (another run's private journal?)";
  }
  ASSERT_TRUE(arrived) << "the extension's lines did not reach the journal";

  std::vector<std::string> lines;
  for (const JournalEntry& entry : journal.entries()) {
    if (this_run(entry)) {
      lines.push_back(described(entry));
    }
  }
  auto next = lines.begin();
  for (const std::string& line : expected) {
    next = std::find(next, lines.end(), line);
    ASSERT_NE(next, lines.end()) << "missing or out of order: " << line;
  }
  // Without --log the lines went to the journal only.
  EXPECT_TRUE(extension.errors().empty()) << extension.errors();
}

}  // namespace
}  // namespace whole_road
