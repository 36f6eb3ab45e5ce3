#pragma once
// The secondary logging facade: plain text records with their origin, for code that logs a
// formatted sentence rather than an event with fields (the call boundary does).
//
// Records are dropped at their site unless a logger is installed (or a test's ScopedCapture is
// alive): the facade has its own process-wide maximum level, read before anything is formatted.
// The only logger in this system is the Bridge, which turns each record into an event of the
// pipeline (see event.hpp).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/eventlog/event.hpp"

namespace eventlog::facade {

struct Record {
  Level level = Level::Info;
  std::string_view target;
  std::string text;
  // Where the record was written, each part only when known.
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
};

// Receives records synchronously on the writing thread. `log` must be thread-safe.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(const Record& record) = 0;
};

namespace detail {
// The most verbose level records may have to be kept at all; read at every site.
extern std::atomic<Threshold> g_max_level;
}  // namespace detail

// True when a record at `level` may reach a logger. One relaxed atomic load.
inline bool enabled(Level level) {
  return static_cast<Threshold>(level) >= detail::g_max_level.load(std::memory_order_relaxed);
}

// Installs the process-wide logger with the facade's maximum level. Returns false (and changes
// nothing) when a logger is installed already. The logger must live until the process ends.
bool set_logger(Logger* logger, Threshold max_level);

// Hands a record to the logger (and to live capture sinks, as an event). Call only after
// `enabled`.
void log(const Record& record);

// The event a record becomes: the record's target and level, its text as the message, and the
// origin fields log.target, log.module_path, log.file and log.line, each when the record has it.
Event to_event(const Record& record);

// The logger that feeds records into the event pipeline, where they pass the same filter.
class Bridge : public Logger {
 public:
  void log(const Record& record) override { emit(to_event(record)); }
};

}  // namespace eventlog::facade

// Writes a record when the facade admits its level; the text is formatted with {fmt} only then.
// The target doubles as the module path.
//   QV_LOG(eventlog::Level::Debug, "autofill_provider", "{}", "connect");
#define QV_LOG(level, target, ...)                                                            \
  do {                                                                                        \
    if (::eventlog::facade::enabled(level)) {                                                 \
      ::eventlog::facade::log(                                                                \
          ::eventlog::facade::Record{(level), (target), ::fmt::format(__VA_ARGS__), (target), \
                                     __FILE__, static_cast<std::uint32_t>(__LINE__)});        \
    }                                                                                         \
  } while (0)
