// What the main run loop runs, in which order, in which mode, and what it refuses.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/clock.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"
#include "platform/foundation/timer.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

class RunLoopWork : public ::testing::Test {
 protected:
  RunLoopTestGuard guard_;
  RunLoop& loop_ = RunLoop::main();

  // Records `name` with the clock time it ran at.
  RunLoop::Work record(std::string name) {
    // The time is read when the work runs, not when it is recorded, so the entry shows when the
    // loop got to it.
    return [this, name = std::move(name)] { ran_.push_back({name, loop_.now()}); };
  }
  struct Ran {
    std::string name;
    MonotonicTime at;
    bool operator==(const Ran&) const = default;
  };
  std::vector<Ran> ran_;
};

// Work is added out of deadline order. "posted" comes last but runs first, at time 0, and the two
// items due at 1s keep the order in which they were added. Work added for Common takes its place
// among the rest.
TEST_F(RunLoopWork, PostedWorkFirstThenTimedWorkByDeadlineThenByAddition) {
  loop_.performAt(MonotonicTime(3s), RunLoopMode::Default, record("third"));
  loop_.performAt(MonotonicTime(1s), RunLoopMode::Default, record("first"));
  loop_.performAt(MonotonicTime(1s), RunLoopMode::Common, record("first, added later"));
  loop_.performAt(MonotonicTime(2s), RunLoopMode::Default, record("second"));
  loop_.perform(record("posted"));

  // The end of the span counts: the item due at exactly 3s still runs.
  loop_.runFor(3s);

  const std::vector<Ran> expected{{"posted", 0s},
                                  {"first", MonotonicTime(1s)},
                                  {"first, added later", MonotonicTime(1s)},
                                  {"second", MonotonicTime(2s)},
                                  {"third", MonotonicTime(3s)}};
  EXPECT_EQ(ran_, expected);
}

TEST_F(RunLoopWork, RunForSixHundredSecondsRunsTheDeadlineOnceOnManualTime) {
  loop_.performAt(MonotonicTime(600s), RunLoopMode::Default, record("time-out"));

  // Stops one nanosecond short of the deadline, so nothing may run yet; the next nanosecond
  // reaches it.
  loop_.runFor(600s - 1ns);
  EXPECT_TRUE(ran_.empty());
  loop_.runFor(1ns);
  // A second full span shows that the deadline does not come round again. The clock ends at 600s +
  // 600s = 1200s.
  loop_.runFor(600s);

  const std::vector<Ran> expected{{"time-out", MonotonicTime(600s)}};
  EXPECT_EQ(ran_, expected);
  EXPECT_EQ(loop_.now(), MonotonicTime(1200s));
  EXPECT_EQ(RunLoopTestGuard::pendingDeadlines(), 0u);
}

TEST_F(RunLoopWork, CancelRemovesOnlyTimedWorkThatHasNotStarted) {
  const auto cancelled = loop_.performAt(MonotonicTime(1s), RunLoopMode::Default, record("no"));
  const auto kept = loop_.performAt(MonotonicTime(1s), RunLoopMode::Default, record("kept"));

  // The first cancel finds the work pending and removes it; the second finds nothing and returns
  // false.
  EXPECT_TRUE(loop_.cancel(cancelled));
  EXPECT_FALSE(loop_.cancel(cancelled));
  loop_.runFor(1s);

  EXPECT_EQ(ran_, (std::vector<Ran>{{"kept", MonotonicTime(1s)}}));
  // Work that has already run can't be cancelled either.
  EXPECT_FALSE(loop_.cancel(kept));
}

TEST_F(RunLoopWork, TimedWorkRunsOnlyInTheModesItWasAddedFor) {
  struct Case {
    RunLoopMode added_for;
    RunLoopMode loop_mode;
    bool runs;
  };
  // Work added for Common also runs while the loop tracks events or shows a modal panel; work
  // added for one mode waits while the loop is in another.
  const Case cases[] = {
      {RunLoopMode::Default, RunLoopMode::Default, true},
      {RunLoopMode::Default, RunLoopMode::EventTracking, false},
      {RunLoopMode::EventTracking, RunLoopMode::Default, false},
      {RunLoopMode::ModalPanel, RunLoopMode::ModalPanel, true},
      {RunLoopMode::Common, RunLoopMode::EventTracking, true},
      {RunLoopMode::Common, RunLoopMode::ModalPanel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "added for " << int(c.added_for) << ", loop in " << int(c.loop_mode));
    ran_.clear();
    loop_.setCurrentMode(c.loop_mode);
    // The deadline is relative to now because the cases share one clock, which each case moves on
    // by 2s.
    loop_.performAt(loop_.now() + 1s, c.added_for, record("timed"));
    loop_.perform(record("posted"));
    loop_.runFor(2s);
    // Posted work has no mode, so it runs in each case; only the timed item depends on the mode.
    EXPECT_EQ(ran_.size(), c.runs ? 2u : 1u);
    EXPECT_EQ(ran_.at(0).name, "posted");

    // Work held back by the mode runs once the loop is back in a mode it was added for.
    loop_.setCurrentMode(c.added_for == RunLoopMode::Common ? RunLoopMode::Default : c.added_for);
    // The held-back item is already overdue, so it runs without the clock moving. Where it ran
    // before, nothing is left and the count stays 2.
    loop_.runUntilIdle();
    EXPECT_EQ(ran_.size(), 2u);
  }
}

TEST_F(RunLoopWork, RunUntilIdleRunsWhatWorkMakesReadyButNothingInTheFuture) {
  loop_.perform([this] {
    loop_.perform(record("posted by posted"));
    loop_.performAt(loop_.now(), RunLoopMode::Default, record("due now"));
  });
  loop_.performAt(MonotonicTime(1ns), RunLoopMode::Default, record("future"));

  // Three items run: the outer one and the two it adds. The outer one records nothing, so ran_
  // holds only two. The item due at 1ns stays, as the clock is still at 0.
  EXPECT_EQ(loop_.runUntilIdle(), 3u);
  EXPECT_EQ(ran_.size(), 2u);
  EXPECT_EQ(loop_.runUntilIdle(), 0u);
}

TEST_F(RunLoopWork, WorkThatKeepsPostingDoesNotStarveDueDeadlines) {
  bool deadline_ran = false;
  // The function captures itself by reference, so each posted copy posts the same function again
  // until the deadline has run.
  std::function<void()> repost = [&] {
    if (!deadline_ran)
      loop_.perform(repost);
  };
  loop_.perform(repost);
  loop_.performAt(loop_.now(), RunLoopMode::Default, [&] { deadline_ran = true; });

  EXPECT_TRUE(loop_.runUntil([&] { return deadline_ran; }, 10s));
  // A last repost may still be queued and refers to this test's locals, so it is run before they
  // go out of scope.
  loop_.runUntilIdle();
}

TEST_F(RunLoopWork, RunUntilChecksItsConditionBeforeTheFirstTurnAndStopsAtTheRealLimit) {
  loop_.perform(record("posted"));
  // The condition already holds, so the posted item must not run.
  EXPECT_TRUE(loop_.runUntil([] { return true; }, 10s));
  EXPECT_TRUE(ran_.empty());

  // The limit is real time: the call returns after 20ms although the manual clock stands still.
  // The posted item runs on the way.
  EXPECT_FALSE(loop_.runUntil([] { return false; }, 20ms));
  EXPECT_EQ(ran_.size(), 1u);
}

// The message of the std::logic_error that `operation` throws, or "" when it throws none.
std::string faultOf(const std::function<void()>& operation) {
  try {
    // Only std::logic_error is turned into text; an exception of another type passes through and
    // fails the test.
    operation();
  } catch (const std::logic_error& fault) {
    return fault.what();
  }
  return "";
}

TEST_F(RunLoopWork, RefusesWhatItsContractRules) {
  std::string nested;
  // The inner fault is caught inside the work item, so it does not unwind through the outer run.
  loop_.perform([&] { nested = faultOf([&] { loop_.runUntilIdle(); }); });
  loop_.runUntilIdle();
  EXPECT_EQ(nested, "RunLoop: run re-entered from inside a running item");

  std::string off_main;
  // The fault has to be caught on the thread itself, since an exception that leaves a thread's
  // function ends the process. Joining at once makes the text ready to read.
  std::thread([&] { off_main = faultOf([&] { loop_.runFor(1s); }); }).join();
  EXPECT_EQ(off_main, "RunLoop::runFor off the main thread");

  EXPECT_EQ(faultOf([&] { loop_.setCurrentMode(RunLoopMode::Common); }),
            "RunLoop::setCurrentMode: Common is not a mode the loop runs in");

  // This item is left pending on purpose: it is what makes the loop refuse a new clock.
  loop_.performAt(MonotonicTime(1s), RunLoopMode::Default, [] {});
  EXPECT_EQ(faultOf([&] { loop_.setClock(std::make_shared<ManualClock>()); }),
            "RunLoop::setClock with timed work pending");
}

TEST(RunLoopThreads, TheMainThreadIsTheProcessFirstThread) {
  EXPECT_TRUE(RunLoop::isMainThread());
  // Starts as true, so the false below can only come from the other thread.
  bool elsewhere = true;
  std::thread([&] { elsewhere = RunLoop::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(RunLoopTestGuardTest, NothingATestLeavesBehindReachesTheNext) {
  RunLoop& loop = RunLoop::main();
  bool ran = false;
  std::shared_ptr<Timer> timer;
  {
    // The first guard's scope leaves behind one of each: a posted item, a deadline, a repeating
    // timer and a changed mode.
    RunLoopTestGuard first;
    loop.perform([&] { ran = true; });
    loop.performAt(MonotonicTime(1s), RunLoopMode::Default, [&] { ran = true; });
    timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ran = true; });
    loop.setCurrentMode(RunLoopMode::EventTracking);
  }
  // Between guards the loop is back on a steady clock.
  EXPECT_NE(dynamic_cast<const SteadyClock*>(&loop.clock()), nullptr);

  RunLoopTestGuard next;
  EXPECT_EQ(loop.currentMode(), RunLoopMode::Default);
  EXPECT_EQ(RunLoopTestGuard::pendingDeadlines(), 0u);
  // The test still holds the timer, so it is invalid because the guard ended it, not because it
  // was destroyed.
  EXPECT_FALSE(timer->isValid());
  // Ten seconds of manual time pass the 1s deadline and many timer intervals, so a leftover would
  // run here.
  loop.runFor(10s);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
