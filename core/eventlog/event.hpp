#pragma once
// The event-logging facility that every core library emits into.
//
// An event has a target (the emitting module path, e.g. "desktop_core::ipc::client"), a level, a
// message and named fields whose values are already text. Emitting sites check the process-wide
// maximum level first (`QV_EVENT`), so a disabled site formats nothing and allocates nothing.
//
// Events go to the process-wide pipeline, installed at most once with `install_pipeline` (the
// core installs a filter in front of the OS log sink, see os_log_sink.hpp), and to any capture
// sinks that tests attach. Before anything is installed every event is dropped at its site.
// Plain-text records of the secondary facade (facade.hpp) are bridged into the same events.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eventlog {

// Ordered from the most to the least verbose.
enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// A level threshold: events at `threshold` or less verbose pass. `kOff` admits nothing.
using Threshold = std::uint8_t;
inline constexpr Threshold kOff = 5;

std::string_view level_name(Level level);  // "TRACE", "DEBUG", ...

struct Field {
  std::string name;
  std::string value;
  bool operator==(const Field&) const = default;
};

struct Event {
  std::string target;
  Level level = Level::Info;
  std::string message;
  std::vector<Field> fields;  // in the order the site gave them
};

// Receives events. `write` is called synchronously on the emitting thread and must be thread-safe.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Event& event) = 0;
};

namespace detail {
// The most verbose level any receiver wants; read at every site.
extern std::atomic<Threshold> g_max_level;
}  // namespace detail

// True when an event at `level` may reach any receiver. Cheap: one relaxed atomic load.
inline bool enabled(Level level) {
  return static_cast<Threshold>(level) >= detail::g_max_level.load(std::memory_order_relaxed);
}

// Hands a finished event to the pipeline and the capture sinks. Call only after `enabled`.
void emit(Event event);

// Installs the process-wide pipeline. Returns false (and changes nothing) if one is installed
// already. `max_level` is the most verbose level the sink admits. The sink lives until exit.
bool install_pipeline(Sink* sink, Threshold max_level);

// Test hook: while alive, every event of every level is also copied to `sink`.
class ScopedCapture {
 public:
  explicit ScopedCapture(Sink& sink);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

 private:
  Sink& sink_;
};

// Formatting helpers for field values.
std::string quoted(std::string_view text);  // debug form: "text" with \" \\ \n \t \u{..} escapes

}  // namespace eventlog

// Emits an event when its level is enabled; the field list is evaluated only then.
//   QV_EVENT(eventlog::Level::Info, "desktop_core::ipc::client", "Connected",
//            {"path", eventlog::quoted(path)});
#define QV_EVENT(level, target, message, ...)                                           \
  do {                                                                                  \
    if (::eventlog::enabled(level)) {                                                   \
      ::eventlog::emit(::eventlog::Event{(target), (level), (message), {__VA_ARGS__}}); \
    }                                                                                   \
  } while (0)
