#pragma once
// NSTimer: a block that a run loop runs after an interval, once or repeatedly.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/export.hpp"
#include "platform/foundation/clock.hpp"

namespace platform {

class RunLoop;

// A timer fires on the main thread while its run loop runs in one of the modes it was added for.
// It starts counting when it is made; a repeating timer fires at every multiple of its interval
// after that, and one that fires late skips the firings it missed (as NSTimer does). The run loop
// keeps every valid timer that was added to it alive; invalidate() releases the timer and its
// block, so what the block holds goes with it.
//
// Thread-safety: main thread only, like the platform's timers.
class PLATFORM_EXPORT Timer {
 public:
  using Block = std::function<void(Timer&)>;

  // timerWithTimeInterval:repeats:block:. Not yet added to a run loop. REQUIRES: interval > 0.
  static std::shared_ptr<Timer> make(double interval_seconds, bool repeats, Block block);
  // scheduledTimerWithTimeInterval:repeats:block:: made and added to the current (main) run loop
  // in the default mode.
  static std::shared_ptr<Timer> scheduledTimer(double interval_seconds, bool repeats, Block block);

  // Stops the timer for good; a timer invalidated from inside its own block does not fire again.
  // Idempotent.
  void invalidate();
  bool isValid() const { return valid_; }
  double timeInterval() const { return interval_seconds_; }
  bool repeats() const { return repeats_; }

  Timer(double interval_seconds, bool repeats, Block block, MonotonicTime start);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  friend class RunLoop;

  // Runs the block and schedules the next firing (or ends a one-shot timer). For the run loop.
  void fire(MonotonicTime now);

  double interval_seconds_;
  bool repeats_;
  Block block_;
  MonotonicTime next_fire_;
  bool valid_ = true;
  std::chrono::nanoseconds interval_;
  // The run loop's modes the timer was added for, one bit per mode.
  std::uint8_t modes_ = 0;
  bool added_ = false;
};

}  // namespace platform
