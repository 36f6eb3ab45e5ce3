#include "platform/foundation/timer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/run_loop.hpp"

namespace platform {

namespace {

// As the platform does, an interval that is not positive becomes a tenth of a millisecond.
std::chrono::nanoseconds intervalOf(double seconds) {
  constexpr double kShortest = 0.0001;
  if (!(seconds > kShortest))
    seconds = kShortest;
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

}  // namespace

std::shared_ptr<Timer> Timer::make(double interval_seconds, bool repeats, Block block) {
  return std::make_shared<Timer>(interval_seconds, repeats, std::move(block),
                                 RunLoop::main().now());
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval_seconds, bool repeats, Block block) {
  auto timer = make(interval_seconds, repeats, std::move(block));
  RunLoop::current().addTimer(timer, RunLoopMode::Default);
  return timer;
}

Timer::Timer(double interval_seconds, bool repeats, Block block, MonotonicTime start)
    : interval_seconds_(interval_seconds),
      repeats_(repeats),
      block_(std::move(block)),
      next_fire_(start),
      interval_(intervalOf(interval_seconds)) {
  next_fire_ += interval_;
}

void Timer::invalidate() {
  valid_ = false;
  // Releases what the block holds now; the run loop drops its reference on its next turn. While
  // the block runs, fire() holds it and releases it afterwards.
  block_ = nullptr;
}

void Timer::fire(MonotonicTime now) {
  Block block = std::exchange(block_, nullptr);
  if (repeats_ && next_fire_ <= now) {
    // The next multiple of the interval after now; firings missed while late are skipped.
    const auto missed = (now - next_fire_) / interval_;
    next_fire_ += (missed + 1) * interval_;
  }
  if (block)
    block(*this);
  if (!repeats_)
    valid_ = false;
  if (valid_)
    block_ = std::move(block);
}

}  // namespace platform
