/*
 * Passes an event through the filter by target and level, then, in the OS log sink, maps its level
 * to a log type and formats the line only if that type is enabled.
 */
#include "core/eventlog/os_log_sink.hpp"

#include "core/eventlog/line_format.hpp"

namespace eventlog {

platform::OsLogType os_log_type_for(Level level) {
  switch (level) {
    case Level::Trace:
      return platform::OsLogType::Debug;
    case Level::Debug:
      return platform::OsLogType::Info;
    case Level::Info:
      return platform::OsLogType::Default;
    case Level::Warn:
      return platform::OsLogType::Error;
    case Level::Error:
      return platform::OsLogType::Fault;
  }
  // Reached only when level holds a value without a case above.
  return platform::OsLogType::Default;
}

void OsLogSink::write(const Event& event) {
  const platform::OsLogType type = os_log_type_for(event.level);
  if (platform::os_log_type_enabled(log_, type)) {
    platform::os_log_with_type(log_, type, format_line(event));
  }
}

void FilteredSink::write(const Event& event) {
  if (filter_.admits(event.target, event.level)) {
    next_->write(event);
  }
}

}  // namespace eventlog
