// The main dispatch queue and its work items, on manual time.

#include "platform/dispatch/dispatch.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Checks the main queue and its work items by moving the main run loop's clock with runFor, so
// deadlines of many minutes pass without real waiting. Most tests queue an item or block, cancel
// or advance the loop, then compare run counts. The release tests watch weak pointers or a use
// count instead. Blocks capture the fixture or locals by reference, so work that is still due must
// run or be cancelled before these go away.
class DispatchTest : public ::testing::Test {
 protected:
  RunLoopTestGuard guard_;
  RunLoop& loop_ = RunLoop::main();
  DispatchQueue& queue_ = DispatchQueue::main();
  std::atomic<int> runs_{0};
  std::atomic<bool> off_main_{false};

  std::shared_ptr<DispatchWorkItem> countingItem() {
    return std::make_shared<DispatchWorkItem>([this] {
      ++runs_;
      if (!RunLoop::isMainThread())
        off_main_ = true;
    });
  }
};

TEST_F(DispatchTest, CancelledItemNeverRuns) {
  using Item = std::shared_ptr<DispatchWorkItem>;
  struct Case {
    const char* name;
    // Queues `item` one second from now and cancels it before it is due.
    std::function<void(const Item&)> queue_and_cancel;
  };
  // Each case reaches cancel by another path: the first makes deferred() return false, so
  // asyncAfter itself takes the performance back, while the others cancel ids already recorded in
  // the item.
  const Case cases[] = {
      {"before it is queued",
       [](const Item& item) {
         item->cancel();
         DispatchQueue::main().asyncAfter(DispatchTime::now() + 1s, item);
       }},
      {"while it waits",
       [](const Item& item) {
         DispatchQueue::main().asyncAfter(DispatchTime::now() + 1s, item);
         // Stops 1 ms short of the 1 s deadline, so the item is still waiting when it is
         // cancelled.
         RunLoop::main().runFor(999ms);
         item->cancel();
       }},
      {"from another thread",
       [](const Item& item) {
         DispatchQueue::main().asyncAfter(DispatchTime::now() + 1s, item);
         std::thread([item] { item->cancel(); }).join();
       }},
      {"by an item due at the same time and queued first",
       [](const Item& item) {
         // One shared deadline puts both in the same turn of time; the case relies on the loop
         // running the one queued first before the other.
         const auto deadline = DispatchTime::now() + 1s;
         DispatchQueue::main().asyncAfter(deadline, [item] { item->cancel(); });
         DispatchQueue::main().asyncAfter(deadline, item);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = countingItem();
    c.queue_and_cancel(item);
    loop_.runFor(2s);
    EXPECT_TRUE(item->isCancelled());
    EXPECT_EQ(runs_, 0);
    // A direct call bypasses the queue, so this shows that the item itself refuses to run, not
    // just that its performance was removed.
    item->perform();
    EXPECT_EQ(runs_, 0);
  }
}

// A time-out of ten minutes that a request cancels when it ends must not keep its block, nor the
// queue its item, for those ten minutes: a host serving thousands of requests would hold them all.
TEST_F(DispatchTest, CancellingReleasesTheBlockAndTheQueuesHoldAtOnce) {
  auto marker = std::make_shared<int>(0);
  const std::weak_ptr<int> captured = marker;
  // Moving the marker in leaves the block as its only owner, so `captured` expires exactly when
  // the block is destroyed.
  auto item = std::make_shared<DispatchWorkItem>([marker = std::move(marker)] { (void)marker; });
  const std::weak_ptr<DispatchWorkItem> queued = item;
  queue_.asyncAfter(DispatchTime::now() + 600s, item);
  // A second performance of the same item: cancel has to drop every recorded id, or the later one
  // would keep the item alive.
  queue_.asyncAfter(DispatchTime::now() + 1200s, item);
  item->cancel();
  EXPECT_TRUE(captured.expired());
  // Gives up the test's own reference; only a hold left in the loop could now keep `queued` from
  // expiring.
  item.reset();
  EXPECT_TRUE(queued.expired());
  // Queued after it was cancelled: never held either.
  auto late = std::make_shared<DispatchWorkItem>([] {});
  late->cancel();
  const std::weak_ptr<DispatchWorkItem> late_queued = late;
  queue_.asyncAfter(DispatchTime::now() + 600s, late);
  late.reset();
  EXPECT_TRUE(late_queued.expired());
}

TEST_F(DispatchTest, ItemQueuedFromTwoThreadsAtOnceRunsOnceOnTheMainThread) {
  const auto item = countingItem();
  std::latch start(2);
  std::vector<std::thread> queuers;
  for (int i = 0; i < 2; ++i) {
    queuers.emplace_back([&] {
      start.arrive_and_wait();
      queue_.asyncAfter(DispatchTime::now() + 600s, item);
    });
  }
  for (auto& queuer : queuers)
    queuer.join();

  // Reaches both deadlines. The first performance sets started_, and the second, like the direct
  // call below, then returns early.
  loop_.runFor(600s);
  item->perform();

  EXPECT_EQ(runs_, 1);
  EXPECT_FALSE(off_main_);
}

TEST_F(DispatchTest, PerformRacingOnTwoThreadsRunsTheBlockOnce) {
  for (int round = 0; round < 50; ++round) {
    runs_ = 0;
    const auto item = countingItem();
    std::latch start(2);
    std::thread first([&] {
      start.arrive_and_wait();
      item->perform();
    });
    std::thread second([&] {
      start.arrive_and_wait();
      item->perform();
    });
    first.join();
    second.join();
    ASSERT_EQ(runs_, 1) << "round " << round;
  }
}

TEST_F(DispatchTest, CancellingARunningItemLetsTheRunFinishAndReleasesTheBlockAfter) {
  const auto held = std::make_shared<int>(0);
  std::shared_ptr<DispatchWorkItem> item;
  bool finished = false;
  // `item` is captured by reference, since a copy would make the item own itself through its
  // block; `held` is copied so that its use count shows when the block goes.
  item = std::make_shared<DispatchWorkItem>([&, held] {
    item->cancel();
    finished = true;
  });

  queue_.asyncAfter(DispatchTime::now() + 1s, item);
  loop_.runFor(1s);

  EXPECT_TRUE(finished);
  EXPECT_TRUE(item->isCancelled());
  // Only the local `held` remains: perform() moved the block into its own frame, so the captured
  // copy went when that call returned.
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(DispatchTest, TheMainQueueIsServedInEveryMode) {
  loop_.setCurrentMode(RunLoopMode::EventTracking);
  queue_.asyncAfter(DispatchTime::now() + 2s, [this] { ++runs_; });
  std::thread([this] {
    queue_.async([this] {
      ++runs_;
      if (!RunLoop::isMainThread())
        off_main_ = true;
    });
  }).join();

  loop_.runFor(2s);

  EXPECT_EQ(runs_, 2);
  EXPECT_FALSE(off_main_);
  // Expects the clock to have started this test at zero and to stand exactly where runFor was told
  // to stop.
  EXPECT_EQ(DispatchTime::now(), MonotonicTime(2s));
}

}  // namespace
}  // namespace platform
