#pragma once
// The main run loop's state, shared by its implementation files and the test support. Not part of
// the platform's interface.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/clock.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/timer.hpp"
#include "platform/mutex.hpp"

namespace platform::run_loop_detail {

// The modes a piece of timed work or a timer runs in, one bit per concrete mode.
using ModeMask = std::uint8_t;
ModeMask modeMask(RunLoopMode mode);

struct TimedWork {
  ModeMask modes;
  RunLoop::Work work;
};

// Timed work is ordered by deadline, then by the order it was added (ids only grow).
using TimedKey = std::pair<MonotonicTime, RunLoop::DeadlineId>;

}  // namespace platform::run_loop_detail

namespace platform {

struct RunLoop::State {
  // Guards everything up to `waiting`, which any thread may touch.
  mutable platform::Mutex mutex;
  std::condition_variable wakeup;
  std::shared_ptr<Clock> clock GUARDED_BY(mutex);
  std::deque<Work> posted GUARDED_BY(mutex);
  std::map<run_loop_detail::TimedKey, run_loop_detail::TimedWork> timed GUARDED_BY(mutex);
  std::unordered_map<DeadlineId, MonotonicTime> deadlines GUARDED_BY(mutex);
  DeadlineId next_id GUARDED_BY(mutex) = 1;
  // Grows with every post, wake and new deadline; a sleeping loop waits for it to change.
  std::uint64_t wakeups GUARDED_BY(mutex) = 0;
  // True while runUntil sleeps (for the test support).
  bool waiting GUARDED_BY(mutex) = false;

  // Main thread only.
  std::vector<std::shared_ptr<Timer>> timers;
  RunLoopMode mode = RunLoopMode::Default;
  bool running = false;

  std::shared_ptr<Clock> currentClock() const {
    platform::MutexLock lock(mutex);
    return clock;
  }
};

}  // namespace platform
