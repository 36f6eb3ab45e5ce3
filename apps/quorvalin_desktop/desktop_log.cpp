#include "apps/quorvalin_desktop/desktop_log.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "core/eventlog/directives.hpp"
#include "core/eventlog/event.hpp"
#include "core/eventlog/os_log_sink.hpp"

namespace quorvalin_desktop {
namespace {

platform::os_log_t desktop_log() {
  // The platform owns handles for the life of the process; this only saves the lookup.
  static const platform::os_log_t log = platform::os_log_create(kLogSubsystem, kLogCategory);
  return log;
}

eventlog::Filter event_filter() {
  std::vector<eventlog::Directive> directives{
      eventlog::Directive{"", static_cast<eventlog::Threshold>(eventlog::Level::Info)}};
  if (const char* extra = std::getenv("QV_LOG")) {
    for (eventlog::Directive& directive : eventlog::parse_directives(extra)) {
      directives.push_back(std::move(directive));
    }
  }
  return eventlog::Filter(std::move(directives));
}

}  // namespace

void log_line(std::string_view line) {
  platform::os_log_with_type(desktop_log(), platform::OsLogType::Default, line);
}

void log_error(std::string_view line) {
  platform::os_log_with_type(desktop_log(), platform::OsLogType::Error, line);
}

void install_event_logging() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    eventlog::Filter filter = event_filter();
    const eventlog::Threshold max_level = filter.max_threshold();
    // Events may arrive from any thread until the process ends, so the sink lives in static
    // storage that is never destroyed.
    alignas(eventlog::FilteredSink) static unsigned char storage[sizeof(eventlog::FilteredSink)];
    auto* sink = ::new (static_cast<void*>(storage)) eventlog::FilteredSink(
        std::move(filter), std::make_unique<eventlog::OsLogSink>(desktop_log()));
    eventlog::install_pipeline(sink, max_level);
  });
}

}  // namespace quorvalin_desktop
