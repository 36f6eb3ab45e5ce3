/*
 * Routes each event to one process-wide pipeline sink and to the captures currently registered.
 * The pipeline is installed at most once and read without a lock, while captures come and go under
 * a mutex. Each change to either, or to the facade's level, recomputes the two published level
 * gates. The file also names levels and quotes text for output.
 */
#include "core/eventlog/event.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/eventlog/facade.hpp"
#include "core/eventlog/internal/receivers.hpp"
#include "platform/mutex.hpp"

namespace eventlog {
namespace detail {
std::atomic<Threshold> g_max_level{kOff};
}  // namespace detail
namespace facade::detail {
std::atomic<Threshold> g_max_level{kOff};
}  // namespace facade::detail

namespace {

struct Receivers {
  platform::Mutex mutex;
  std::atomic<Sink*> pipeline{nullptr};
  // Not guarded by the mutex: it is written once, before the pipeline pointer is published, and
  // emit reads it only after seeing that pointer.
  Threshold pipeline_max = kOff;
  Threshold facade_max GUARDED_BY(mutex) = kOff;
  std::vector<Sink*> captures GUARDED_BY(mutex);
  std::atomic<bool> any_capture{false};

  // A live capture sees every level, of events and of facade records alike.
  void update_max_level() REQUIRES(mutex) {
    // Relaxed order is enough for a level that publishes no other data.
    detail::g_max_level.store(captures.empty() ? pipeline_max : Threshold{0},
                              std::memory_order_relaxed);
    facade::detail::g_max_level.store(captures.empty() ? facade_max : Threshold{0},
                                      std::memory_order_relaxed);
    any_capture.store(!captures.empty(), std::memory_order_release);
  }
};

Receivers& receivers() {
  static Receivers instance;  // process-wide; never destroyed before events stop
  return instance;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "?";
}

void emit(Event event) {
  Receivers& r = receivers();
  if (Sink* sink = r.pipeline.load(std::memory_order_acquire);
      sink != nullptr && static_cast<Threshold>(event.level) >= r.pipeline_max) {
    sink->write(event);
  }
  // Checked apart from the pipeline's threshold, so captures also get events the pipeline drops.
  // The flag spares emit the mutex while nothing is captured.
  if (r.any_capture.load(std::memory_order_acquire)) {
    detail::emit_to_captures(event);
  }
}

namespace detail {

void set_facade_max_level(Threshold max_level) {
  Receivers& r = receivers();
  platform::MutexLock lock(r.mutex);
  // Remembered even during a capture, when the gate stays at 0; it takes effect once the last
  // capture ends.
  r.facade_max = max_level;
  r.update_max_level();
}

bool capturing() {
  return receivers().any_capture.load(std::memory_order_acquire);
}

void emit_to_captures(const Event& event) {
  Receivers& r = receivers();
  // Held during the writes, so a capture's destructor waits for them and its sink gets no event
  // afterwards.
  platform::MutexLock lock(r.mutex);
  for (Sink* capture : r.captures) {
    capture->write(event);
  }
}

}  // namespace detail

bool install_pipeline(Sink* sink, Threshold max_level) {
  Receivers& r = receivers();
  platform::MutexLock lock(r.mutex);
  if (r.pipeline.load(std::memory_order_relaxed) != nullptr) {
    return false;
  }
  r.pipeline_max = max_level;
  // The release store must follow the threshold's assignment; it pairs with the acquire load in
  // emit.
  r.pipeline.store(sink, std::memory_order_release);
  r.update_max_level();
  return true;
}

ScopedCapture::ScopedCapture(Sink& sink) : sink_(sink) {
  Receivers& r = receivers();
  platform::MutexLock lock(r.mutex);
  r.captures.push_back(&sink_);
  r.update_max_level();
}

ScopedCapture::~ScopedCapture() {
  Receivers& r = receivers();
  platform::MutexLock lock(r.mutex);
  // Removes a single entry, so a sink captured twice stays registered until both guards are gone.
  r.captures.erase(std::find(r.captures.begin(), r.captures.end(), &sink_));
  r.update_max_level();
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace eventlog
