#pragma once
// A thread-safe sink that keeps every event, for tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/eventlog/event.hpp"
#include "platform/mutex.hpp"

namespace eventlog {

class CaptureSink : public Sink {
 public:
  void write(const Event& event) override {
    platform::MutexLock lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::vector<Event> events() const {
    platform::MutexLock lock(mutex_);
    return events_;
  }

  // Events of one target and message, in emission order.
  std::vector<Event> find(std::string_view target, std::string_view message) const {
    platform::MutexLock lock(mutex_);
    std::vector<Event> found;
    for (const Event& e : events_) {
      if (e.target == target && e.message == message) {
        found.push_back(e);
      }
    }
    return found;
  }

  // Waits until an event of that target and message has been written; returns it, or nullopt
  // after `limit`.
  std::optional<Event> wait_for(std::string_view target, std::string_view message,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    platform::UniqueLock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock.native(), limit, [&] {
      mutex_.assert_held();
      for (const Event& e : events_) {
        if (e.target == target && e.message == message) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable platform::Mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_ GUARDED_BY(mutex_);
};

// The value of a named field, if the event has it.
inline std::optional<std::string> field(const Event& event, std::string_view name) {
  for (const Field& f : event.fields) {
    if (f.name == name) {
      return f.value;
    }
  }
  return std::nullopt;
}

}  // namespace eventlog
