/*
 * Queues work from any thread and runs it on the main thread, at once or when a clock reaches a
 * deadline. Posted and timed work sit behind one mutex, while timers, the mode and the running
 * flag belong to the main thread. The run calls repeat runTurn, which runs a batch of posted work
 * and then asks takeDue for due items one at a time. A wake-up counter ties the two sides: queuing
 * work raises it, and runUntil sleeps only if it has not moved since before the turn.
 */
#include "platform/foundation/run_loop.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "platform/foundation/internal/run_loop_state.hpp"
#include "platform/foundation/timer.hpp"
#include "platform/mutex.hpp"

namespace platform {

namespace run_loop_detail {

// Modes match when their masks share a bit. Common is 1 + 2 + 4 = 7, so it matches each concrete
// mode, while ModalPanel work (4) stays queued during EventTracking (4 & 2 = 0).
ModeMask modeMask(RunLoopMode mode) {
  switch (mode) {
    case RunLoopMode::Default:
      return 1;
    case RunLoopMode::EventTracking:
      return 2;
    case RunLoopMode::ModalPanel:
      return 4;
    case RunLoopMode::Common:
      return 7;
  }
  return 0;
}

}  // namespace run_loop_detail

namespace {

using run_loop_detail::modeMask;
using SteadyTime = std::chrono::steady_clock::time_point;

// Clears the loop's running flag however the run ends (work may throw).
class RunningScope {
 public:
  explicit RunningScope(bool& running) : running_(running) {
    // A throw here leaves this object unconstructed, so its destructor does not run and the outer
    // run's flag stays true.
    if (running_)
      throw std::logic_error("RunLoop: run re-entered from inside a running item");
    running_ = true;
  }
  ~RunningScope() { running_ = false; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  bool& running_;
};

// now + limit, saturated so that a "forever" limit cannot overflow the clock.
SteadyTime realDeadline(std::chrono::nanoseconds limit) {
  const SteadyTime now = std::chrono::steady_clock::now();
  const auto room = SteadyTime::max() - now;
  return limit >= room ? SteadyTime::max() : now + limit;
}

bool isManual(const Clock& clock) {
  return dynamic_cast<const ManualClock*>(&clock) != nullptr;
}

}  // namespace

RunLoop& RunLoop::main() {
  // Never destroyed: other threads and late destructors may post to it until the process ends.
  alignas(RunLoop) static unsigned char storage[sizeof(RunLoop)];
  static RunLoop* const loop = ::new (static_cast<void*>(storage)) RunLoop();
  return *loop;
}

RunLoop& RunLoop::current() {
  RunLoop& loop = main();
  loop.requireMainThread("RunLoop::current");
  return loop;
}

bool RunLoop::isMainThread() {
  return gettid() == getpid();
}

RunLoop::RunLoop() : state_(std::make_unique<State>()) {
  state_->clock = std::make_shared<SteadyClock>();
}

RunLoop::~RunLoop() = default;

void RunLoop::requireMainThread(const char* operation) const {
  if (!isMainThread())
    throw std::logic_error(std::string(operation) + " off the main thread");
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
  requireMainThread("RunLoop::setClock");
  const bool timers_pending = std::any_of(state_->timers.begin(), state_->timers.end(),
                                          [](const auto& timer) { return timer->isValid(); });
  {
    platform::MutexLock lock(state_->mutex);
    if (!state_->timed.empty() || timers_pending) {
      throw std::logic_error("RunLoop::setClock with timed work pending");
    }
    state_->clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
    ++state_->wakeups;
  }
  state_->wakeup.notify_all();
}

const Clock& RunLoop::clock() const {
  platform::MutexLock lock(state_->mutex);
  return *state_->clock;
}

MonotonicTime RunLoop::now() const {
  return state_->currentClock()->now();
}

void RunLoop::perform(Work work) {
  {
    platform::MutexLock lock(state_->mutex);
    state_->posted.push_back(std::move(work));
    ++state_->wakeups;
  }
  state_->wakeup.notify_all();
}

void RunLoop::wake() {
  {
    platform::MutexLock lock(state_->mutex);
    ++state_->wakeups;
  }
  state_->wakeup.notify_all();
}

RunLoop::DeadlineId RunLoop::performAt(MonotonicTime deadline, RunLoopMode mode, Work work) {
  DeadlineId id = 0;
  {
    platform::MutexLock lock(state_->mutex);
    id = state_->next_id++;
    state_->timed.emplace(run_loop_detail::TimedKey{deadline, id},
                          run_loop_detail::TimedWork{modeMask(mode), std::move(work)});
    state_->deadlines.emplace(id, deadline);
    // A loop asleep until a later deadline must shorten its sleep.
    ++state_->wakeups;
  }
  state_->wakeup.notify_all();
  return id;
}

bool RunLoop::cancel(DeadlineId id) {
  Work removed;  // destroyed after the lock is released: its captures may post or cancel
  platform::MutexLock lock(state_->mutex);
  const auto found = state_->deadlines.find(id);
  if (found == state_->deadlines.end())
    return false;
  // Both maps change together under the mutex, so an id found in `deadlines` has its entry in
  // `timed` and the iterator needs no check.
  const auto item = state_->timed.find({found->second, id});
  removed = std::move(item->second.work);
  state_->timed.erase(item);
  state_->deadlines.erase(found);
  return true;
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer, RunLoopMode mode) {
  requireMainThread("RunLoop::addTimer");
  if (!timer || !timer->isValid())
    return;
  // Adding for Default and then ModalPanel gives 1 | 4 = 5, while `added_` keeps the timer in the
  // list only once.
  timer->modes_ |= modeMask(mode);
  if (!timer->added_) {
    timer->added_ = true;
    state_->timers.push_back(std::move(timer));
  }
}

RunLoopMode RunLoop::currentMode() const {
  return state_->mode;
}

void RunLoop::setCurrentMode(RunLoopMode mode) {
  requireMainThread("RunLoop::setCurrentMode");
  if (mode == RunLoopMode::Common) {
    throw std::invalid_argument("RunLoop::setCurrentMode: Common is not a mode the loop runs in");
  }
  state_->mode = mode;
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds real_limit) {
  requireMainThread("RunLoop::runUntil");
  RunningScope running(state_->running);
  const SteadyTime real_end = realDeadline(real_limit);
  for (;;) {
    if (done())
      return true;
    std::uint64_t seen = 0;
    {
      platform::MutexLock lock(state_->mutex);
      // Sampled before the turn: work posted during the turn or just after it changes the count,
      // and waitForWork then returns at once instead of missing it.
      seen = state_->wakeups;
    }
    std::size_t ran = 0;
    if (runTurn(done, ran))
      return true;
    if (ran > 0)
      continue;
    if (std::chrono::steady_clock::now() >= real_end)
      return false;
    waitForWork(seen, real_end);
    // Another thread may have made the condition true during the sleep, so a run that reaches its
    // limit tests it once more.
    if (std::chrono::steady_clock::now() >= real_end)
      return done();
  }
}

std::size_t RunLoop::runUntilIdle() {
  requireMainThread("RunLoop::runUntilIdle");
  RunningScope running(state_->running);
  return drain();
}

void RunLoop::runFor(std::chrono::nanoseconds duration) {
  requireMainThread("RunLoop::runFor");
  const auto manual = std::dynamic_pointer_cast<ManualClock>(state_->currentClock());
  if (!manual) {
    // runUntil makes its own RunningScope, so this call must come before the one below; two at
    // once would throw.
    runUntil([] { return false; }, duration);
    return;
  }
  RunningScope running(state_->running);
  const MonotonicTime target = manual->now() + duration;
  drain();
  for (;;) {
    // Found afresh on each pass, as items may add or cancel deadlines. From 0 with a duration of
    // 10 and deadlines 4, 10 and 12, the clock stops at 4 and 10, and 12 stays pending.
    std::optional<MonotonicTime> next;
    {
      platform::MutexLock lock(state_->mutex);
      next = nextDeadlineLocked();
    }
    if (!next || *next > target)
      break;
    manual->advance_to(*next);
    drain();
  }
  manual->advance_to(target);
  drain();
}

std::size_t RunLoop::drain() {
  std::size_t total = 0;
  const std::function<bool()> never = [] { return false; };
  for (;;) {
    std::size_t ran = 0;
    runTurn(never, ran);
    if (ran == 0)
      return total;
    total += ran;
  }
}

bool RunLoop::runTurn(const std::function<bool()>& stop, std::size_t& ran) {
  std::size_t batch = 0;
  {
    platform::MutexLock lock(state_->mutex);
    batch = state_->posted.size();
  }
  // Work posted by this turn's items waits for the next turn, so timed work is never starved.
  for (; batch > 0; --batch) {
    Work work;
    {
      platform::MutexLock lock(state_->mutex);
      if (state_->posted.empty())
        break;
      work = std::move(state_->posted.front());
      state_->posted.pop_front();
    }
    work();
    ++ran;
    if (stop())
      return true;
  }
  // Read once, after the posted work, so timed work that keeps rescheduling itself for later times
  // cannot prolong this turn. An item added with a deadline at or before this time still runs in
  // it.
  const MonotonicTime turn_time = now();
  while (Work work = takeDue(turn_time)) {
    work();
    ++ran;
    if (stop())
      return true;
  }
  return false;
}

RunLoop::Work RunLoop::takeDue(MonotonicTime at) {
  const run_loop_detail::ModeMask mode = modeMask(state_->mode);
  auto& timers = state_->timers;
  std::erase_if(timers, [](const auto& timer) { return !timer->isValid(); });
  std::shared_ptr<Timer> timer;
  for (const auto& candidate : timers) {
    if ((candidate->modes_ & mode) && candidate->next_fire_ <= at &&
        (!timer || candidate->next_fire_ < timer->next_fire_)) {
      timer = candidate;
    }
  }
  {
    platform::MutexLock lock(state_->mutex);
    for (auto item = state_->timed.begin(); item != state_->timed.end() && item->first.first <= at;
         ++item) {
      // Equal times favour timed work: with a timer at 50, an item at 50 runs first, but one at 60
      // waits for the timer.
      if (timer && timer->next_fire_ < item->first.first)
        break;
      // Due work for another mode stays queued without blocking the entries after it; it can run
      // once the mode changes.
      if (!(item->second.modes & mode))
        continue;
      Work work = std::move(item->second.work);
      // The id is read from the map node, so this must precede the erase that frees the node.
      state_->deadlines.erase(item->first.second);
      state_->timed.erase(item);
      return work;
    }
  }
  if (!timer)
    return {};
  // The closure shares ownership, so the timer stays alive while it fires even if the list drops
  // it. It runs after takeDue has released the mutex, which now() has to lock.
  return [this, timer] { timer->fire(this->now()); };
}

std::optional<MonotonicTime> RunLoop::nextDeadlineLocked() const {
  // Its callers hold the mutex; the header cannot say so, as State is incomplete there.
  state_->mutex.assert_held();
  const run_loop_detail::ModeMask mode = modeMask(state_->mode);
  std::optional<MonotonicTime> next;
  for (const auto& [key, item] : state_->timed) {
    if (item.modes & mode) {
      next = key.first;
      break;
    }
  }
  for (const auto& timer : state_->timers) {
    if (timer->isValid() && (timer->modes_ & mode) && (!next || timer->next_fire_ < *next)) {
      next = timer->next_fire_;
    }
  }
  return next;
}

void RunLoop::waitForWork(std::uint64_t seen, SteadyTime real_end) {
  platform::UniqueLock lock(state_->mutex);
  if (state_->wakeups != seen)
    return;
  SteadyTime until = real_end;
  // A manual clock moves only when advanced, and advancing wakes the loop; any other clock is
  // taken to move in real time, so the loop sleeps until the next deadline at most.
  if (!isManual(*state_->clock)) {
    if (const auto next = nextDeadlineLocked()) {
      // The clock is read with the mutex held, so a Clock's now() must not call back into the
      // loop.
      const auto left = *next - state_->clock->now();
      if (left.count() <= 0)
        return;
      const SteadyTime steady_now = std::chrono::steady_clock::now();
      // Comparing durations before adding avoids overflow for a far deadline. With the limit 5 s
      // away and the next deadline 2 s away, the sleep lasts at most 2 s.
      if (left < until - steady_now)
        until = steady_now + left;
    }
  }
  state_->waiting = true;
  // The predicate absorbs spurious wake-ups. A sleep that ends at a deadline leaves the count
  // unchanged; runUntil's next turn then looks for due work.
  state_->wakeup.wait_until(lock.native(), until, [&] {
    state_->mutex.assert_held();
    return state_->wakeups != seen;
  });
  state_->waiting = false;
}

}  // namespace platform
