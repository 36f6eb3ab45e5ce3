#pragma once
// The pipeline's end: events written to the platform OS log as one public line each, and the
// filter stage in front of it.

#include <memory>

#include "core/eventlog/directives.hpp"
#include "core/eventlog/event.hpp"
#include "platform/os_log/os_log.hpp"

namespace eventlog {

// TRACE debug, DEBUG info, INFO default, WARN error, ERROR fault.
platform::OsLogType os_log_type_for(Level level);

// Writes each event as format_line's text with the event's OS log type, when the OS log has that
// type enabled (checked before the line is built). Thread-safe.
class OsLogSink : public Sink {
 public:
  // REQUIRES: `log` came from platform::os_log_create (handles live until the process ends).
  explicit OsLogSink(platform::os_log_t log) : log_(log) {}
  void write(const Event& event) override;

 private:
  platform::os_log_t log_;
};

// Hands an event to `next` only when the filter admits its target and level. Thread-safe when
// `next` is.
class FilteredSink : public Sink {
 public:
  FilteredSink(Filter filter, std::unique_ptr<Sink> next)
      : filter_(std::move(filter)), next_(std::move(next)) {}
  void write(const Event& event) override;

  const Filter& filter() const { return filter_; }

 private:
  Filter filter_;
  std::unique_ptr<Sink> next_;
};

}  // namespace eventlog
