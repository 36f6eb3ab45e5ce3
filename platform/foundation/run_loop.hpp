#pragma once
// NSRunLoop for the main thread: the one loop on which the front end runs every operation, its
// timers, the main dispatch queue and its asynchronous flows.
//
// The host program (or a test) runs the loop with runUntil / runUntilIdle / runFor on the main
// thread; work reaches it from any thread through perform(). Time comes from the installed Clock.
// A broken REQUIRES (the wrong thread, a nested run) throws std::logic_error naming the call.
// Tests reset the loop with RunLoopTestGuard (run_loop_test_support.hpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/export.hpp"
#include "platform/foundation/clock.hpp"

namespace platform {

class Timer;

// Run-loop modes. `Common` stands for the common modes (Default, EventTracking, ModalPanel):
// work added for it runs in each of them.
enum class RunLoopMode : std::uint8_t { Default, EventTracking, ModalPanel, Common };

class PLATFORM_EXPORT RunLoop {
 public:
  using Work = std::function<void()>;
  using DeadlineId = std::uint64_t;

  // The main thread's run loop, made on first use. The main thread is the process's first thread.
  static RunLoop& main();
  // NSRunLoop currentRunLoop. The stand-in has a run loop for the main thread only.
  // REQUIRES: the main thread.
  static RunLoop& current();
  static bool isMainThread();

  // Installs the clock (default: a SteadyClock; null installs a new one). REQUIRES: the main
  // thread, and nothing timed pending (tests install it first).
  void setClock(std::shared_ptr<Clock> clock);
  // Valid until the next setClock.
  const Clock& clock() const;
  MonotonicTime now() const;

  // Runs `work` once on the main thread, in posting order, in every mode. Thread-safe.
  void perform(Work work);
  // Makes a loop waiting in runUntil look at its condition again. Thread-safe.
  void wake();

  // Runs `work` once on the main thread when the clock has reached `deadline`, while the loop runs
  // in `mode`; items due at the same time run in the order they were added. Thread-safe.
  DeadlineId performAt(MonotonicTime deadline, RunLoopMode mode, Work work);
  // Removes timed work that has not started; true when it removed something. Thread-safe.
  bool cancel(DeadlineId id);

  // addTimer:forMode:. Adding a timer for another mode widens the modes it fires in; an invalid
  // timer is ignored. REQUIRES: the main thread.
  void addTimer(std::shared_ptr<Timer> timer, RunLoopMode mode);

  // The mode the loop runs in; Default unless the host or a test changes it. Main thread.
  // REQUIRES: setCurrentMode is given a concrete mode, not Common (std::invalid_argument).
  RunLoopMode currentMode() const;
  void setCurrentMode(RunLoopMode mode);

  // Runs the loop on the calling thread until `done()` holds, checked before the first turn and
  // after each item. Each turn runs posted work, then timed work and timers that are due in the
  // current mode. When nothing is ready it sleeps until a post, a wake or, with the steady clock,
  // the next deadline. A manual clock moves only when advanced (which wakes the loop). Returns
  // done(); false once `real_limit` of real time has passed. REQUIRES: the main thread, not
  // re-entered from inside a running item.
  bool runUntil(const std::function<bool()>& done, std::chrono::nanoseconds real_limit);
  // Runs what is ready now, including what that work makes ready, without waiting; returns the
  // number of items run. REQUIRES: as runUntil.
  std::size_t runUntilIdle();
  // Lets `duration` of clock time pass. With a manual clock: advances from deadline to deadline up
  // to now + duration, running what is ready at each step, so a 600 s wait takes no real time.
  // With the steady clock: runs the loop for that long. REQUIRES: as runUntil.
  void runFor(std::chrono::nanoseconds duration);

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  struct State;

 private:
  friend class RunLoopTestGuard;

  RunLoop();
  ~RunLoop();

  void requireMainThread(const char* operation) const;
  // One turn: the posted work present at its start, then the timed work and timers due by then,
  // until `stop()` holds after an item; true when it did. Adds the items run to `ran`.
  bool runTurn(const std::function<bool()>& stop, std::size_t& ran);
  // Removes and returns the earliest timed work or timer firing due at `at` in the current mode.
  Work takeDue(MonotonicTime at);
  std::size_t drain();
  // Sleeps until the wake-up count moves past `seen`, `real_end`, or (unless the clock is manual)
  // the next deadline.
  void waitForWork(std::uint64_t seen, std::chrono::steady_clock::time_point real_end);
  // The earliest deadline that runs in the current mode. REQUIRES: main thread, state's mutex held.
  std::optional<MonotonicTime> nextDeadlineLocked() const;

  std::unique_ptr<State> state_;
};

}  // namespace platform
