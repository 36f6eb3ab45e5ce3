// What wakes the main run loop while it sleeps in runUntil, and posting from many threads.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/clock.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Returns once the main loop sleeps in runUntil (false after a generous limit).
bool waitUntilTheLoopSleeps() {
  // The limit is on real time, so it also ends the wait when the loop under test has a manual
  // clock that nobody advances.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!RunLoopTestGuard::loopIsWaiting()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs `act` on another thread once the loop sleeps; joins it when destroyed.
class WhileTheLoopSleeps {
 public:
  template <class Act>
  explicit WhileTheLoopSleeps(Act act)
      : thread_([this, act] {
          // `act` runs even when the wait gave up, so the loop still gets its wake; join() then
          // returns false and the test fails there.
          slept_ = waitUntilTheLoopSleeps();
          act();
        }) {}
  // Joining here keeps the thread from outliving the locals that `act` refers to, as long as this
  // object is declared after them.
  ~WhileTheLoopSleeps() { join(); }
  bool join() {
    // Tests call join() for its result and the destructor calls it again; the check makes the
    // second call harmless.
    if (thread_.joinable())
      thread_.join();
    return slept_;
  }

 private:
  // Declared before thread_ so that it is initialized before the thread, which writes it, can
  // start.
  std::atomic<bool> slept_{false};
  std::thread thread_;
};

TEST(RunLoopWake, PerformFromAnotherThreadWakesTheLoopWithEitherClock) {
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual clock" : "steady clock");
    RunLoopTestGuard guard(manual ? std::shared_ptr<Clock>(std::make_shared<ManualClock>())
                                  : std::make_shared<SteadyClock>());
    RunLoop& loop = RunLoop::main();
    // A plain bool is enough: the posted work writes it and the condition reads it, both while the
    // loop runs, not on the posting thread.
    bool ran_on_main = false;
    WhileTheLoopSleeps poster(
        [&] { loop.perform([&] { ran_on_main = RunLoop::isMainThread(); }); });

    EXPECT_TRUE(loop.runUntil([&] { return ran_on_main; }, 10s));
    EXPECT_TRUE(poster.join());
  }
}

// Manual time stands still until the other thread moves it from 0 to 5s, exactly the deadline. The
// loop must therefore notice the advance itself, with no posted work to wake it.
TEST(RunLoopWake, AdvancingTheManualClockRunsWhatBecameDue) {
  RunLoopTestGuard guard;
  RunLoop& loop = RunLoop::main();
  bool ran = false;
  loop.performAt(MonotonicTime(5s), RunLoopMode::Default, [&] { ran = true; });
  WhileTheLoopSleeps advancer([&] { guard.clock().advance(5s); });

  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 10s));
  EXPECT_TRUE(advancer.join());
  EXPECT_EQ(loop.now(), MonotonicTime(5s));
}

TEST(RunLoopWake, WakeMakesTheLoopLookAtItsConditionAgain) {
  RunLoopTestGuard guard;
  RunLoop& loop = RunLoop::main();
  // Atomic because the other thread writes it while the loop's condition may read it. It is set
  // before wake(), so the look that follows the wake finds it true.
  std::atomic<bool> done{false};
  WhileTheLoopSleeps waker([&] {
    done = true;
    loop.wake();
  });

  EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 10s));
  EXPECT_TRUE(waker.join());
}

// No other thread takes part: the loop has to end its own sleep when the 20ms deadline comes, well
// within the 10s limit.
TEST(RunLoopWake, WithTheSteadyClockTheLoopSleepsUntilTheNextDeadline) {
  RunLoopTestGuard guard(std::make_shared<SteadyClock>());
  RunLoop& loop = RunLoop::main();
  bool ran = false;
  loop.performAt(loop.now() + 20ms, RunLoopMode::Default, [&] { ran = true; });

  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 10s));
}

TEST(RunLoopWake, WorkPostedFromManyThreadsRunsOnceEachInEachThreadsOrder) {
  RunLoopTestGuard guard;
  RunLoop& loop = RunLoop::main();
  constexpr int kThreads = 4;
  constexpr int kItems = 500;
  // The vectors and the total need no lock, because the posted items that change them run on the
  // loop's thread, not on the threads that post them.
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) {
        // `t` and `i` are copied because the item may run after the posting loop has moved on or
        // ended.
        loop.perform([&, t, i] {
          seen[t].push_back(i);
          ++total;
        });
      }
    });
  }

  // The loop runs while the threads are still posting, and stops once 4 * 500 = 2000 items have
  // run.
  EXPECT_TRUE(loop.runUntil([&] { return total == kThreads * kItems; }, 10s));
  for (auto& poster : posters)
    poster.join();
  // Order is checked within each thread only; how the items of different threads interleave is
  // left open.
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), std::size_t{kItems});
    for (int i = 0; i < kItems; ++i)
      EXPECT_EQ(seen[t][i], i);
  }
}

}  // namespace
}  // namespace platform
