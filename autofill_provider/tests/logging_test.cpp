/*
 * Starts the provider's logging in child processes and compares what reaches the OS log with exact
 * expected records. A typical body sets or clears the directives variable, begins a capture, calls
 * initialize_logging() and then emits events. That order matters, because the directives are read
 * during the first call and installation is state of the whole process. Event levels come out as
 * OS log types: Trace as Debug, Debug as Info, Info as Default, Warn as Error and Error as Fault.
 */
#include "autofill_provider/logging.hpp"

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/eventlog/event.hpp"
#include "core/eventlog/facade.hpp"
#include "platform/os_log/os_log_capture.hpp"

namespace autofill_provider {
namespace {

using eventlog::Level;
using platform::OsLogRecord;
using platform::OsLogType;

// Installation happens once per process, so each test runs its body in a fresh process of this
// binary: a death test of the "threadsafe" style re-executes the binary for just this test. The
// body passes when it finishes without a failed assertion (whose message the child prints).
void in_fresh_process(const std::function<void()>& body) {
  // GoogleTest restores its flags after each test, so the style is set at each use. The
  // re-executed child runs the test again from its start up to this helper's statement, so code
  // placed before a call to the helper runs in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the verdict: assertions that fail in the child are recorded only there,
  // so HasFailure() is turned into status 1, which the parent reports. _Exit ends the child at
  // once, without running static destructors or atexit handlers.
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

OsLogRecord core_line(OsLogType type, std::string line) {
  return OsLogRecord{std::string(kLogSubsystem), "default", type, std::move(line)};
}

TEST(InitializeLogging, DefaultFilterWritesInfoAndAboveAsDescribed) {
  in_fresh_process([] {
    ::unsetenv(kLogDirectivesVariable);
    // Every OS log type enabled: whatever is missing was dropped by the pipeline's filter.
    platform::ScopedOsLogCapture os_log(OsLogType::Debug);
    initialize_logging();

    EXPECT_FALSE(eventlog::enabled(Level::Debug));
    EXPECT_FALSE(eventlog::facade::enabled(Level::Debug));
    EXPECT_TRUE(eventlog::facade::enabled(Level::Info));
    QV_EVENT(Level::Trace, "autofill_provider",
             "Autofill provider attempting to connect to Electron IPC...");
    QV_LOG(Level::Debug, "autofill_provider", "{}", "connect");
    QV_EVENT(Level::Info, "autofill_provider", "Connected to server");
    QV_EVENT(Level::Error, "autofill_provider", "No callback found for sequence number",
             {"sequence_number", "7"});
    // A field named "message" takes the place of the event's own text in the written line; the
    // remaining fields follow after two spaces.
    QV_EVENT(Level::Error, "autofill_provider", "Error deserializing message",
             {"error", "expected value at line 1 column 1"}, {"message", "hello?"});
    // The explicit length keeps the NUL inside the string. It is then dropped from the written
    // line: three characters go in and "ab" comes out.
    QV_EVENT(Level::Warn, "desktop_core::ipc::client", std::string("a\0b", 3), {"f", "1"});
    // Must stay directly above the QV_LOG call, because the record carries that call's line number
    // as log.line.
    const auto line = __LINE__ + 1;
    QV_LOG(Level::Error, "autofill_provider::boundary", "caught {}", "\"boom\"");

    EXPECT_EQ(
        os_log.records(),
        (std::vector<OsLogRecord>{
            core_line(OsLogType::Default, "Connected to server  "),
            core_line(OsLogType::Fault, "No callback found for sequence number  sequence_number=7"),
            core_line(OsLogType::Fault, "hello?  error=expected value at line 1 column 1"),
            core_line(OsLogType::Error, "ab  f=1"),
            core_line(OsLogType::Fault,
                      "caught \"boom\"  log.file=" __FILE__ " log.line=" + std::to_string(line) +
                          " log.module_path=autofill_provider::boundary "
                          "log.target=autofill_provider::boundary"),
        }));
  });
}

TEST(InitializeLogging, DirectivesFromTheEnvironmentOpenTargets) {
  in_fresh_process([] {
    ::setenv(kLogDirectivesVariable, "autofill_provider=debug, bogus=loud,desktop_core::ipc=trace",
             1);
    platform::ScopedOsLogCapture os_log(OsLogType::Debug);
    initialize_logging();

    // The check takes a level and no target, so one directive at trace makes it true for the
    // process; the decision per target falls to the filter when an event is written.
    EXPECT_TRUE(eventlog::enabled(Level::Trace));
    EXPECT_TRUE(eventlog::facade::enabled(Level::Trace));
    QV_EVENT(Level::Trace, "desktop_core::ipc::client", "frame");
    QV_EVENT(Level::Trace, "autofill_provider", "too verbose");
    QV_EVENT(Level::Debug, "elsewhere", "too verbose");
    QV_EVENT(Level::Debug, "autofill_provider", "Disconnected from server");
    EXPECT_EQ(os_log.records(),
              (std::vector<OsLogRecord>{core_line(OsLogType::Debug, "frame  "),
                                        core_line(OsLogType::Info, "Disconnected from server  ")}));
  });
}

TEST(InitializeLogging, ASecondCallHasNoEffect) {
  in_fresh_process([] {
    ::unsetenv(kLogDirectivesVariable);
    platform::ScopedOsLogCapture os_log(OsLogType::Debug);
    initialize_logging();
    ::setenv(kLogDirectivesVariable, "trace", 1);
    EXPECT_NO_THROW(initialize_logging());

    EXPECT_FALSE(eventlog::enabled(Level::Trace));
    QV_EVENT(Level::Trace, "autofill_provider", "too verbose");
    QV_EVENT(Level::Info, "autofill_provider", "Connected to server");
    EXPECT_EQ(os_log.records(),
              (std::vector<OsLogRecord>{core_line(OsLogType::Default, "Connected to server  ")}));
  });
}

TEST(InitializeLogging, ConcurrentCallersReturnOnlyOnceItIsInstalled) {
  in_fresh_process([] {
    ::unsetenv(kLogDirectivesVariable);
    platform::ScopedOsLogCapture os_log(OsLogType::Debug);
    constexpr int kCallers = 8;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([i] {
        initialize_logging();
        QV_EVENT(Level::Info, "autofill_provider", "ready", {"caller", std::to_string(i)});
      });
    }
    for (std::thread& caller : callers) {
      caller.join();
    }
    std::vector<bool> seen(kCallers, false);
    for (const OsLogRecord& record : os_log.records()) {
      // Records can arrive in any order, so the caller is read from the line: "ready  caller=3"
      // gives 3 and marks seen[3]. A caller whose event was lost because its call returned before
      // installation finished would leave its slot false.
      seen.at(std::stoul(record.line.substr(record.line.find('=') + 1))) = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCallers);
  });
}

TEST(InitializeLogging, FaultsWhenSomethingElseInstalledFirst) {
  struct Case {
    const char* name;
    std::function<void()> install_first;
    const char* what;
  };
  // Static storage lets the captureless lambdas below name these objects and keeps them alive
  // while they are installed.
  static eventlog::facade::Bridge other_logger;
  static struct : eventlog::Sink {
    void write(const eventlog::Event&) override {}
  } other_sink;
  const Case cases[] = {
      {"pipeline", [] { eventlog::install_pipeline(&other_sink, 0); },
       "failed to set global default subscriber: a logging pipeline is already installed in this "
       "process"},
      {"facade", [] { eventlog::facade::set_logger(&other_logger, 0); },
       "failed to set global default subscriber: a facade logger is already installed in this "
       "process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_process([&c] {
      c.install_first();
      try {
        initialize_logging();
        ADD_FAILURE() << "no fault";
      } catch (const LoggingSetupError& error) {
        EXPECT_STREQ(error.what(), c.what);
      }
      EXPECT_NO_THROW(initialize_logging());  // attempted once; later calls do nothing
    });
  }
}

}  // namespace
}  // namespace autofill_provider
