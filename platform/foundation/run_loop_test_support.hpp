#pragma once
// For tests of code that runs on the main run loop, which is one per process.
//
// A test that installs a clock or leaves work behind holds one RunLoopTestGuard for its whole body
// (a fixture member does). On construction and on destruction the guard discards every pending
// item, timed item and timer (invalidating the timers) and sets the mode back to Default, so that
// nothing of one test runs in the next. It installs a ManualClock at time 0, or the clock it is
// given, and restores a SteadyClock when it goes.
//
// Destroy what owns flows (TaskScope) before the guard, and join threads that post to the loop:
// what they post after the guard is gone reaches the next test. Main thread only, except
// loopIsWaiting().

#include <cstddef>
#include <memory>

#include "platform/export.hpp"
#include "platform/foundation/clock.hpp"

namespace platform {

class PLATFORM_EXPORT RunLoopTestGuard {
 public:
  RunLoopTestGuard();
  explicit RunLoopTestGuard(std::shared_ptr<Clock> clock);
  ~RunLoopTestGuard();
  RunLoopTestGuard(const RunLoopTestGuard&) = delete;
  RunLoopTestGuard& operator=(const RunLoopTestGuard&) = delete;

  // The installed manual clock. REQUIRES: the guard installed one.
  ManualClock& clock() const { return *manual_; }

  // Timed items of the main run loop that have neither run nor been cancelled.
  static std::size_t pendingDeadlines();
  // True while the main run loop sleeps in runUntil. Thread-safe: a thread that must act while
  // the loop sleeps waits for this.
  static bool loopIsWaiting();

 private:
  std::shared_ptr<ManualClock> manual_;
};

}  // namespace platform
