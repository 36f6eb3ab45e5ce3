/*
 * Exercises both sinks against a captured OS log instead of the real one. Each test opens a
 * ScopedOsLogCapture at a chosen type, writes events through a sink, and compares the complete
 * list of records, so a missing, extra or reordered record fails. The last test chains the two
 * sinks in the order filter first, OS log second.
 */
#include "core/eventlog/os_log_sink.hpp"

#include <gtest/gtest.h>

#include "platform/os_log/os_log_capture.hpp"

namespace eventlog {
namespace {

using platform::OsLogRecord;
using platform::OsLogType;

constexpr char kSubsystem[] = "com.quorvalin.test";

TEST(OsLogSink, WritesEachLevelWithItsTypeAsOneLine) {
  // Debug is the type that Trace events map to, so at this setting all five levels get through.
  platform::ScopedOsLogCapture os_log(OsLogType::Debug);
  OsLogSink sink(platform::os_log_create(kSubsystem, "sink"));
  const std::pair<Level, OsLogType> table[] = {
      {Level::Trace, OsLogType::Debug},  {Level::Debug, OsLogType::Info},
      {Level::Info, OsLogType::Default}, {Level::Warn, OsLogType::Error},
      {Level::Error, OsLogType::Fault},
  };
  std::vector<OsLogRecord> expected;
  for (const auto& [level, type] : table) {
    EXPECT_EQ(os_log_type_for(level), type);
    const std::string name(level_name(level));
    sink.write(Event{"t", level, name, {{"path", "\"/tmp/s.af\""}}});
    // The level's name doubles as the message, which ties each expected line to its own row of the
    // table.
    expected.push_back({kSubsystem, "sink", type, name + "  path=\"/tmp/s.af\""});
  }
  EXPECT_EQ(os_log.records(), expected);
}

TEST(OsLogSink, DropsTypesTheOsLogHasDisabled) {
  // From Default upwards the log is enabled; Trace and Debug events map to the Debug and Info
  // types below it and are dropped.
  platform::ScopedOsLogCapture os_log(OsLogType::Default);
  OsLogSink sink(platform::os_log_create(kSubsystem, "sink"));
  sink.write(Event{"t", Level::Trace, "trace", {}});
  sink.write(Event{"t", Level::Debug, "debug", {}});
  sink.write(Event{"t", Level::Info, "info", {}});
  EXPECT_EQ(os_log.records(),
            (std::vector<OsLogRecord>{{kSubsystem, "sink", OsLogType::Default, "info  "}}));
}

TEST(FilteredSink, PassesOnlyWhatTheFilterAdmits) {
  platform::ScopedOsLogCapture os_log(OsLogType::Debug);
  // The general info directive applies to autofill_provider, so its Trace event is stopped before
  // the OS log sink, while its Error event passes.
  FilteredSink sink(Filter(parse_directives("info,desktop_core::ipc=trace")),
                    std::make_unique<OsLogSink>(platform::os_log_create(kSubsystem, "default")));
  sink.write(Event{"autofill_provider",
                   Level::Trace,
                   "Autofill provider attempting to connect to Electron IPC...",
                   {}});
  // Admitted at Trace because the target is a sub-path of desktop_core::ipc.
  sink.write(Event{"desktop_core::ipc::client", Level::Trace, "frame", {}});
  sink.write(Event{"autofill_provider",
                   Level::Error,
                   "No callback found for sequence number",
                   {{"sequence_number", "7"}}});
  EXPECT_EQ(os_log.records(), (std::vector<OsLogRecord>{
                                  {kSubsystem, "default", OsLogType::Debug, "frame  "},
                                  {kSubsystem, "default", OsLogType::Fault,
                                   "No callback found for sequence number  sequence_number=7"}}));
}

}  // namespace
}  // namespace eventlog
