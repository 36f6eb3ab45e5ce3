// Timers on the main run loop, on manual time.

#include "platform/foundation/timer.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/clock.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
 protected:
  RunLoopTestGuard guard_;
  RunLoop& loop_ = RunLoop::main();
  std::vector<MonotonicTime> fired_;

  Timer::Block recordFiring() {
    return [this](Timer&) { fired_.push_back(loop_.now()); };
  }
};

// Lets expected times be written in milliseconds; the iterator pair converts each one to
// MonotonicTime.
std::vector<MonotonicTime> at(std::initializer_list<std::chrono::milliseconds> times) {
  return {times.begin(), times.end()};
}

TEST_F(TimerTest, RepeatingTimerFiresEveryIntervalUntilInvalidatedAndReleasesItsBlock) {
  for (const bool from_inside : {false, true}) {
    SCOPED_TRACE(from_inside ? "invalidated from its block" : "invalidated after it fired");
    fired_.clear();
    // Counts who still holds the block: the block's capture is a second owner, so a count of 1
    // means that the block is gone, even though `timer` is still alive.
    const auto held = std::make_shared<int>(0);
    // The clock is not reset between passes. The first ends at 3.5s + 5s = 8.5s, so the second
    // expects firings at 9.5s, 10.5s and 11.5s.
    const auto start = loop_.now();
    auto timer = Timer::scheduledTimer(1.0, true, [this, held, from_inside](Timer& self) {
      fired_.push_back(loop_.now());
      // fire() moves the block out of the timer before running it, so invalidating here does not
      // destroy the running block. It is not put back afterwards, as the timer is no longer valid.
      if (from_inside && fired_.size() == 3)
        self.invalidate();
    });

    loop_.runFor(3500ms);
    if (!from_inside)
      timer->invalidate();
    // Five more firings would fall in this span if the timer were still valid.
    loop_.runFor(5s);

    const std::vector<MonotonicTime> expected{start + 1s, start + 2s, start + 3s};
    EXPECT_EQ(fired_, expected);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(held.use_count(), 1);
  }
}

TEST_F(TimerTest, LateTimerSkipsTheFiringsItMissed) {
  auto timer = Timer::scheduledTimer(1.0, true, recordFiring());

  // Moves the clock without running the loop, so the firings at 1s, 2s and 3s are missed. The
  // timer fires once at 3.5s: (3.5 - 1) / 1 gives 2 whole intervals missed, and the next firing is
  // 1s + 3 * 1s = 4s.
  guard_.clock().advance(3500ms);
  loop_.runUntilIdle();
  loop_.runFor(1s);

  EXPECT_EQ(fired_, at({3500ms, 4000ms}));
}

TEST_F(TimerTest, TimerCountsFromWhenItIsMadeNotWhenItIsAdded) {
  auto timer = Timer::make(1.0, true, recordFiring());
  loop_.runFor(600ms);
  // Added at 600ms but counting from 0, the timer fires at 1000ms and 2000ms before the run ends
  // at 2100ms. Counting from here would give 1600ms instead.
  loop_.addTimer(timer, RunLoopMode::Default);
  loop_.runFor(1500ms);

  EXPECT_EQ(fired_, at({1000ms, 2000ms}));
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndEndsInvalid) {
  const auto held = std::make_shared<int>(0);
  auto timer =
      Timer::scheduledTimer(2.0, false, [this, held](Timer&) { fired_.push_back(loop_.now()); });

  loop_.runFor(10s);

  EXPECT_EQ(fired_, at({2000ms}));
  // fire() ends a one-shot timer after its block returns and does not put the block back, which
  // also frees `held`.
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(TimerTest, TimerFiresOnlyInTheModesItWasAddedFor) {
  struct Case {
    const char* name;
    bool scheduled;  // scheduledTimer adds it for the default mode
    std::optional<RunLoopMode> added_for;
    RunLoopMode loop_mode;
    std::size_t firings;
  };
  // A run of 3.5s holds three firings or none. A timer may be added for a second mode, which
  // widens the first, and one that was never added has no loop to fire it.
  const Case cases[] = {
      {"default only, loop tracking events", true, std::nullopt, RunLoopMode::EventTracking, 0},
      {"default only, default loop", true, std::nullopt, RunLoopMode::Default, 3},
      {"common modes, loop tracking events", false, RunLoopMode::Common, RunLoopMode::EventTracking,
       3},
      {"common modes, modal panel", false, RunLoopMode::Common, RunLoopMode::ModalPanel, 3},
      {"default widened by event tracking", true, RunLoopMode::EventTracking,
       RunLoopMode::EventTracking, 3},
      {"event tracking only, default loop", false, RunLoopMode::EventTracking, RunLoopMode::Default,
       0},
      {"made but never added", false, std::nullopt, RunLoopMode::Default, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired_.clear();
    auto timer = c.scheduled ? Timer::scheduledTimer(1.0, true, recordFiring())
                             : Timer::make(1.0, true, recordFiring());
    if (c.added_for)
      loop_.addTimer(timer, *c.added_for);
    loop_.setCurrentMode(c.loop_mode);
    loop_.runFor(3500ms);
    EXPECT_EQ(fired_.size(), c.firings);
    // The loop keeps an added timer alive, so without this it would go on firing into the next
    // case's count.
    timer->invalidate();
    loop_.setCurrentMode(RunLoopMode::Default);
  }
}

}  // namespace
}  // namespace platform
