#pragma once
// The time the main run loop, its timers and the main dispatch queue go by. The run loop reads
// one clock (run_loop.hpp); by default it is the real monotonic clock, and a test installs a
// ManualClock so that a 600-second time-out runs in milliseconds of real time while other threads
// (the core's worker) keep real time.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/export.hpp"

namespace platform {

// Time since the clock's arbitrary epoch.
using MonotonicTime = std::chrono::nanoseconds;

class PLATFORM_EXPORT Clock {
 public:
  virtual ~Clock() = default;
  // Never decreases. Thread-safe.
  virtual MonotonicTime now() const = 0;
};

// The real monotonic clock (CLOCK_MONOTONIC).
class PLATFORM_EXPORT SteadyClock final : public Clock {
 public:
  MonotonicTime now() const override;
};

// Time that moves only when told to. Advancing wakes the main run loop, so that what became due
// runs on its next turn. Thread-safe.
class PLATFORM_EXPORT ManualClock final : public Clock {
 public:
  explicit ManualClock(MonotonicTime start = MonotonicTime{0}) : now_ns_(start.count()) {}

  MonotonicTime now() const override { return MonotonicTime{now_ns_.load()}; }
  // REQUIRES: by >= 0.
  void advance(std::chrono::nanoseconds by);
  // Moves to `time`; a time not after now() changes nothing.
  void advance_to(MonotonicTime time);

 private:
  std::atomic<std::int64_t> now_ns_;
};

}  // namespace platform
