/*
 * Delivers each event to one process-wide pipeline sink, which can be installed only once, and to
 * every live capture sink. Installing the pipeline and creating or destroying a capture change
 * shared state under one mutex, then republish the global level. Emitting takes that mutex only
 * when a capture exists. Text quoting for log output stands apart from this state.
 */
#include "core/log/event.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace eventlog {
namespace detail {
std::atomic<Threshold> g_max_level{kOff};
}  // namespace detail

namespace {

struct Receivers {
  std::mutex mutex;
  std::atomic<Sink*> pipeline{nullptr};
  Threshold pipeline_max = kOff;
  std::vector<Sink*> captures;  // guarded by mutex
  std::atomic<bool> any_capture{false};

  // REQUIRES: mutex held.
  void update_max_level() {
    // A live capture lowers the threshold to 0, so even events below the pipeline's own level get
    // through.
    Threshold level = captures.empty() ? pipeline_max : Threshold{0};
    detail::g_max_level.store(level, std::memory_order_relaxed);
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
  // The level is checked again here because a capture may have opened the global level wider than
  // the pipeline wants.
  if (Sink* sink = r.pipeline.load(std::memory_order_acquire);
      sink != nullptr && static_cast<Threshold>(event.level) >= r.pipeline_max) {
    sink->write(event);
  }
  if (r.any_capture.load(std::memory_order_acquire)) {
    // Holding the mutex during the writes means a capture's destructor waits for them, so its sink
    // is not used afterwards. The mutex is not recursive, so a capture sink must not emit from
    // write.
    std::lock_guard lock(r.mutex);
    for (Sink* capture : r.captures) {
      capture->write(event);
    }
  }
}

bool install_pipeline(Sink* sink, Threshold max_level) {
  Receivers& r = receivers();
  std::lock_guard lock(r.mutex);
  if (r.pipeline.load(std::memory_order_relaxed) != nullptr) {
    return false;
  }
  // Set before the release store: emit reads it without the mutex once its acquire load sees the
  // sink.
  r.pipeline_max = max_level;
  r.pipeline.store(sink, std::memory_order_release);
  r.update_max_level();
  return true;
}

ScopedCapture::ScopedCapture(Sink& sink) : sink_(sink) {
  Receivers& r = receivers();
  std::lock_guard lock(r.mutex);
  r.captures.push_back(&sink_);
  r.update_max_level();
}

ScopedCapture::~ScopedCapture() {
  Receivers& r = receivers();
  std::lock_guard lock(r.mutex);
  // Removes one entry only, so a sink captured twice stays registered for the other capture.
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
