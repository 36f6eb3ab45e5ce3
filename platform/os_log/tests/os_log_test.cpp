/*
 * Checks the OS log at three levels: the settings and name tables as plain functions, the
 * process-wide log through an in-memory capture, and the standard-error output through a child
 * process. The child is this same binary, started with a marker variable that makes a static
 * initializer write five entries and exit. A child is needed because the log reads its environment
 * only once, at first use, so one process can't try several configurations. Tests that swap the
 * shared backend put the old one back before they end.
 */
#include "platform/os_log/os_log.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os_log/os_log_backend.hpp"
#include "platform/os_log/os_log_capture.hpp"
#include "platform/os_log/os_log_settings.hpp"

extern char** environ;

namespace platform {
namespace {

// Shares the "QV_OS_LOG" prefix, so child_stderr strips an inherited copy before adding its own.
constexpr char kChildVariable[] = "QV_OS_LOG_TEST_CHILD";

// When this binary is started as the child of the standard-error test, it writes one entry of
// each type through the process-wide OS log, configured only by its environment, and exits
// before any test runs.
const bool kIsChild = [] {
  // A normal run stops here, before the OS log is touched, so the tests still start with it
  // unbuilt.
  if (std::getenv(kChildVariable) == nullptr) {
    return false;
  }
  const os_log_t log = os_log_create("com.quorvalin.test", "child");
  os_log_with_type(log, OsLogType::Debug, "verbose");
  os_log_with_type(log, OsLogType::Info, "informative");
  // Holds printf and brace placeholders to show that the text is never taken as a format.
  os_log_with_type(log, OsLogType::Default, "100% %s {} kept as written");
  os_log_with_type(log, OsLogType::Error, "went wrong");
  os_log_with_type(log, OsLogType::Fault, "broken");
  // Skips static destructors and stdio flushing. No output is lost, because the standard-error
  // backend calls write(2) directly. Status 0 is what child_stderr expects.
  std::_Exit(0);
}();

TEST(OsLogSettings, FollowsTheEnvironmentValues) {
  using D = OsLogDestination;
  using T = OsLogType;
  struct Case {
    const char* destination;
    const char* level;
    bool reachable;
    OsLogSettings expected;
  };
  // The rows cover three rules: "journal" holds even when unreachable, an unknown or empty
  // destination acts like an unset one, and a level other than "debug" or "info" gives Default.
  // "fault" is such a level, so it can't silence default or error lines.
  const Case cases[] = {
      {nullptr, nullptr, true, {D::Journal, T::Default}},
      {nullptr, nullptr, false, {D::Off, T::Default}},
      {"stderr", nullptr, true, {D::Stderr, T::Default}},
      {"off", nullptr, true, {D::Off, T::Default}},
      {"journal", nullptr, false, {D::Journal, T::Default}},
      {"terminal", nullptr, false, {D::Off, T::Default}},
      {"", nullptr, true, {D::Journal, T::Default}},
      {"stderr", "info", false, {D::Stderr, T::Info}},
      {"stderr", "debug", false, {D::Stderr, T::Debug}},
      {"stderr", "default", false, {D::Stderr, T::Default}},
      {"stderr", "DEBUG", false, {D::Stderr, T::Default}},
      {"stderr", "fault", false, {D::Stderr, T::Default}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destination ? c.destination : "(unset)") + " / " +
                 (c.level ? c.level : "(unset)") + (c.reachable ? " / journal" : " / no journal"));
    EXPECT_EQ(os_log_settings(c.destination, c.level, c.reachable), c.expected);
  }
}

// The priorities are written out because they don't follow from the enum values: they skip 4
// between Default (5) and Error (3).
TEST(OsLogTypes, NamesAndJournalPriorities) {
  const std::pair<OsLogType, std::pair<std::string_view, int>> table[] = {
      {OsLogType::Debug, {"debug", 7}},     {OsLogType::Info, {"info", 6}},
      {OsLogType::Default, {"default", 5}}, {OsLogType::Error, {"error", 3}},
      {OsLogType::Fault, {"fault", 2}},
  };
  for (const auto& [type, expected] : table) {
    SCOPED_TRACE(expected.first);
    EXPECT_EQ(os_log_type_name(type), expected.first);
    EXPECT_EQ(journal_priority(type), expected.second);
  }
}

TEST(OsLogHandles, OnePerSubsystemAndCategory) {
  // Handles are compared by address, since callers hold pointers. Changing either half of the pair
  // must give a different one.
  const os_log_t a = os_log_create("com.quorvalin.test", "one");
  EXPECT_EQ(os_log_create("com.quorvalin.test", "one"), a);
  EXPECT_NE(os_log_create("com.quorvalin.test", "two"), a);
  EXPECT_NE(os_log_create("com.quorvalin.other", "one"), a);
  EXPECT_EQ(a->subsystem, "com.quorvalin.test");
  EXPECT_EQ(a->category, "one");
}

TEST(OsLogCapture, KeepsEnabledTypesAndRestoresTheBackendAfterwards) {
  const os_log_t log = os_log_create("com.quorvalin.test", "capture");
  // A second capture beneath the scope makes the restored backend observable, and shows that
  // nothing written inside the scope leaked to it.
  auto outer = std::make_shared<OsLogCapture>();
  const auto original = os_log_replace_backend(outer);
  {
    ScopedOsLogCapture scope(OsLogType::Info);
    EXPECT_FALSE(os_log_type_enabled(log, OsLogType::Debug));
    EXPECT_TRUE(os_log_type_enabled(log, OsLogType::Info));
    os_log_with_type(log, OsLogType::Debug, "dropped");
    os_log_with_type(log, OsLogType::Info, "kept %{public}s");
    // An empty line is still an entry: only the type decides whether it is kept.
    os_log_with_type(log, OsLogType::Fault, "");
    EXPECT_EQ(scope.records(),
              (std::vector<OsLogRecord>{
                  {"com.quorvalin.test", "capture", OsLogType::Info, "kept %{public}s"},
                  {"com.quorvalin.test", "capture", OsLogType::Fault, ""}}));
  }
  // Error passes whatever threshold the scope restores, so this line depends only on the backend
  // being back.
  os_log_with_type(log, OsLogType::Error, "after the scope");
  EXPECT_EQ(outer->records(), (std::vector<OsLogRecord>{{"com.quorvalin.test", "capture",
                                                         OsLogType::Error, "after the scope"}}));
  // The log outlives the test, so without this later tests would keep writing into `outer`.
  os_log_replace_backend(original);
}

TEST(OsLogCapture, DefaultErrorAndFaultCannotBeDisabled) {
  // Fault (4) is clamped to Default (2), so Info (1) is refused while Default and Error (3) pass.
  ScopedOsLogCapture scope(OsLogType::Fault);
  const os_log_t log = os_log_create("com.quorvalin.test", "capture");
  EXPECT_FALSE(os_log_type_enabled(log, OsLogType::Info));
  EXPECT_TRUE(os_log_type_enabled(log, OsLogType::Default));
  EXPECT_TRUE(os_log_type_enabled(log, OsLogType::Error));
}

TEST(OsLogCapture, ConcurrentWritersLoseNothing) {
  ScopedOsLogCapture scope;
  const os_log_t log = os_log_create("com.quorvalin.test", "threads");
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Gives each line its own number: thread 0 writes 0 to 199, thread 3 writes 600 to 799.
        os_log_with_type(log, OsLogType::Default, std::to_string(t * kLines + i));
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  // One flag per expected number, 800 in all. A lost line leaves its flag false, and a number out
  // of range makes at() throw.
  std::vector<bool> seen(kThreads * kLines, false);
  for (const OsLogRecord& record : scope.records()) {
    seen.at(std::stoul(record.line)) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kLines);
}

// Runs this binary as a child with the given OS log variables and returns its standard error.
std::string child_stderr(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Nine characters cover the common prefix, so the destination, the level and the marker are
    // all dropped and the caller's variables alone configure the child.
    if (std::strncmp(*entry, "QV_OS_LOG", 9) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back(std::string(kChildVariable) + "=1");
  environment.insert(environment.end(), variables.begin(), variables.end());
  // The pointers are taken only once `environment` is complete: adding a string later could move
  // the others and leave these dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps the child from holding the pipe's own descriptors; the copy made onto
  // standard error by dup2 stays open.
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  // Resolves to the running executable, so the child is this binary wherever it was built or
  // started from.
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  EXPECT_EQ(spawned, 0) << std::strerror(spawned);

  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  // Reads to end of file before waiting, so a child with much output can't block on a full pipe.
  // The end arrives only because the parent has closed its own write end.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return output;
}

TEST(OsLogStderr, AChildProcessWritesOneLinePerEnabledEntry) {
  const std::string all_but_debug =
      "com.quorvalin.test child info: informative\n"
      "com.quorvalin.test child default: 100% %s {} kept as written\n"
      "com.quorvalin.test child error: went wrong\n"
      "com.quorvalin.test child fault: broken\n";
  struct Case {
    std::vector<std::string> variables;
    std::string expected;
  };
  // With no level set the threshold is Default, so that row cuts the first line, the info one,
  // from the shared text. The last row shows that a "debug" level prints nothing when the
  // destination is off.
  const Case cases[] = {
      {{"QV_OS_LOG=stderr", "QV_OS_LOG_LEVEL=info"}, all_but_debug},
      {{"QV_OS_LOG=stderr", "QV_OS_LOG_LEVEL=debug"},
       "com.quorvalin.test child debug: verbose\n" + all_but_debug},
      {{"QV_OS_LOG=stderr"}, all_but_debug.substr(all_but_debug.find('\n') + 1)},
      // Unless a person asks for standard error, lines stay out of the terminal.
      {{}, ""},
      {{"QV_OS_LOG=off", "QV_OS_LOG_LEVEL=debug"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.variables));
    EXPECT_EQ(child_stderr(c.variables), c.expected);
  }
}

}  // namespace
}  // namespace platform
