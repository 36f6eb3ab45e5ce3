#include "platform/foundation/clock.hpp"

#include <time.h>

#include "platform/foundation/run_loop.hpp"

namespace platform {

MonotonicTime SteadyClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  if (by.count() <= 0)
    return;
  now_ns_.fetch_add(by.count());
  // Whatever became due runs on the loop's next turn; a loop asleep in runUntil must see it.
  RunLoop::main().wake();
}

void ManualClock::advance_to(MonotonicTime time) {
  std::int64_t seen = now_ns_.load();
  while (seen < time.count()) {
    if (now_ns_.compare_exchange_weak(seen, time.count())) {
      RunLoop::main().wake();
      return;
    }
  }
}

}  // namespace platform
