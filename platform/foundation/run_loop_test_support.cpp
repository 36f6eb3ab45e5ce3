/*
 * Empties the main run loop's shared state and swaps its clock around a test. Constructor and
 * destructor both discard pending work before changing the clock, so destructors of discarded work
 * still run under the previous one. The static queries read the same state under its mutex.
 */
#include "platform/foundation/run_loop_test_support.hpp"

#include <deque>
#include <map>
#include <vector>

#include "platform/foundation/internal/run_loop_state.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/timer.hpp"
#include "platform/mutex.hpp"

namespace platform {

namespace {

// Destroying discarded work may post more (a destructor that posts); a few rounds catch that.
void discardPending(RunLoop::State& state) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    // Declared outside the locked block so that discarded work is destroyed after the mutex is
    // released; a destructor that posts needs that mutex.
    std::deque<RunLoop::Work> posted;
    std::map<run_loop_detail::TimedKey, run_loop_detail::TimedWork> timed;
    std::vector<std::shared_ptr<Timer>> timers;
    {
      platform::MutexLock lock(state.mutex);
      posted.swap(state.posted);
      timed.swap(state.timed);
      state.deadlines.clear();
    }
    timers.swap(state.timers);
    for (const auto& timer : timers)
      timer->invalidate();
    // A work item whose destructor posts once takes three rounds: the item, what it posted, then
    // an empty round that stops.
    if (posted.empty() && timed.empty() && timers.empty())
      break;
  }
  state.mode = RunLoopMode::Default;
}

}  // namespace

RunLoopTestGuard::RunLoopTestGuard() : RunLoopTestGuard(std::make_shared<ManualClock>()) {}

// Null when the clock is of another type.
RunLoopTestGuard::RunLoopTestGuard(std::shared_ptr<Clock> clock)
    : manual_(std::dynamic_pointer_cast<ManualClock>(clock)) {
  RunLoop& loop = RunLoop::current();
  discardPending(*loop.state_);
  loop.setClock(std::move(clock));
}

RunLoopTestGuard::~RunLoopTestGuard() {
  RunLoop& loop = RunLoop::main();
  discardPending(*loop.state_);
  loop.setClock(nullptr);
}

std::size_t RunLoopTestGuard::pendingDeadlines() {
  const RunLoop::State& state = *RunLoop::main().state_;
  platform::MutexLock lock(state.mutex);
  return state.timed.size();
}

bool RunLoopTestGuard::loopIsWaiting() {
  const RunLoop::State& state = *RunLoop::main().state_;
  platform::MutexLock lock(state.mutex);
  return state.waiting;
}

}  // namespace platform
