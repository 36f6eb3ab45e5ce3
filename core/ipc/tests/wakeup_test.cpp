// The two wake-ups on the client's request path: the doorbell rung from other threads and the
// direct resumption from a completion handler.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/ipc/async/direct_wakeup.hpp"
#include "core/ipc/async/doorbell.hpp"

namespace desktop_core::ipc {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Lets the scheduler poll its reactor once, which takes in the readiness reports that have come
// in meanwhile, with no wait pending for them.
asio::awaitable<void> let_the_reactor_poll() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// A ring from another thread between the waiter's check and its wait, with the reactor polling in
// between (so that nothing rests on the reactor keeping the eventfd's report), still ends the
// wait, in both forms of the wait; so does a ring whose count a finished wait has just reset.
TEST(Doorbell, ARingBeforeTheWaitIsKeptThoughTheReactorPolledMeanwhile) {
  asio::io_context io(1);
  int woken = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Doorbell bell(co_await asio::this_coro::executor);
        for (int round = 0; round < 2; ++round) {
          std::thread([ringer = bell.ringer()] { ringer->ring(); }).join();
          co_await let_the_reactor_poll();
          co_await bell.wait();
          ++woken;
        }
        // A ring between a finished wait's take of the flag and its reset of the counter leaves
        // the flag set and nothing for the reactor to report: the next wait ends on the flag.
        std::thread([ringer = bell.ringer()] { ringer->ring(); }).join();
        bell.ringer()->reset_counter();
        co_await bell.wait();
        ++woken;
        std::thread([ringer = bell.ringer()] { ringer->ring(); }).join();
        co_await let_the_reactor_poll();
        EXPECT_FALSE(bell.wait_unless_rung([] {})) << "a ring already made arms no wait";
        // A ring from another thread while the wait is pending ends it.
        bool done = false;
        asio::steady_timer waiting(co_await asio::this_coro::executor, kPatience);
        const bool armed = bell.wait_unless_rung([&] {
          done = true;
          waiting.cancel();
        });
        EXPECT_TRUE(armed);
        std::thread ringer([ringer = bell.ringer()] { ringer->ring(); });
        co_await waiting.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        ringer.join();
        EXPECT_TRUE(done);
        ++woken;
      },
      asio::detached);
  io.run_for(kPatience);
  EXPECT_EQ(woken, 4);
}

// The waiter runs inside the completion handler that wakes it, before that handler returns; a
// wake-up with nobody waiting is dropped.
TEST(DirectWakeup, ResumesTheWaiterInsideTheWakingHandler) {
  asio::io_context io(1);
  DirectWakeup wakeup;
  std::vector<const char*> order;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        DirectWakeup::wake(wakeup.share());  // nobody waits yet: dropped
        asio::post(io, [&, share = wakeup.share()] {
          order.push_back("handler");
          DirectWakeup::wake(share);
          order.push_back("handler returns");
        });
        co_await wakeup.wait();
        order.push_back("waiter");
      },
      asio::detached);
  io.run_for(kPatience);
  EXPECT_EQ(order, (std::vector<const char*>{"handler", "waiter", "handler returns"}));
}

// A runtime that shuts down with the waiter suspended destroys it along with the pending
// operation that held the share (nothing keeps it alive in a cycle).
TEST(DirectWakeup, ShuttingTheRuntimeDownDestroysTheSuspendedWaiter) {
  auto frame_alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = frame_alive;
  {
    asio::io_context io(1);
    asio::steady_timer never(io, std::chrono::hours(1));
    asio::co_spawn(
        io,
        [&, alive = std::move(frame_alive)]() -> asio::awaitable<void> {
          DirectWakeup wakeup;
          never.async_wait(
              [share = wakeup.share()](const asio::error_code&) { DirectWakeup::wake(share); });
          co_await wakeup.wait();
          ADD_FAILURE() << "resumed without a wake-up";
        },
        asio::detached);
    io.poll();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace desktop_core::ipc
