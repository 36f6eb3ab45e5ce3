#include "core/ipc/async/channel.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "core/ipc/async/local_bell.hpp"

namespace desktop_core::ipc {
namespace {

TEST(Channel, TrySendRespectsCapacityAndReceiverRelease) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), std::nullopt);
  EXPECT_EQ(tx.try_send(2), std::nullopt);
  int three = 3;
  EXPECT_EQ(tx.try_send(three), SendError::Full);
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(tx.try_send(three), std::nullopt);
  rx.reset();
  EXPECT_EQ(tx.try_send(4), SendError::Closed);
  EXPECT_EQ(tx.blocking_send(4), SendError::Closed);
}

TEST(Channel, EndIsSeenOnlyAfterTheLastSenderAndTheQueueIsDrained) {
  auto [tx, rx] = make_channel<std::string>(4);
  Sender<std::string> second = tx;
  tx.try_send("a");
  tx.reset();
  second.try_send("b");
  EXPECT_EQ(rx.try_receive(), "a");
  second.reset();
  EXPECT_EQ(rx.blocking_receive(), "b");
  EXPECT_EQ(rx.blocking_receive(), std::nullopt);
}

// A coroutine receiver waits on the channel's own wait list, on a doorbell or on a local bell; each
// must see every item and the end, whichever thread brings them.
enum class ReceiveWait { WaitList, Doorbell, LocalBell };

class ChannelReceiveWait : public ::testing::TestWithParam<ReceiveWait> {};

// Receives in the waiting style under test. Lives in the receiving coroutine's frame, so that its
// doorbell goes with the runtime it belongs to.
struct Waiter {
  ReceiveWait style;
  std::optional<Doorbell> bell;
  std::optional<LocalBell> local_bell;

  asio::awaitable<std::optional<int>> receive(Receiver<int>& rx) {
    if (style == ReceiveWait::WaitList) {
      co_return co_await rx.async_receive();
    }
    if (style == ReceiveWait::LocalBell) {
      if (!local_bell) {
        local_bell.emplace(co_await asio::this_coro::executor);
      }
      co_return co_await rx.async_receive(*local_bell);
    }
    if (!bell) {
      bell.emplace(co_await asio::this_coro::executor);
    }
    co_return co_await rx.async_receive(*bell);
  }
};

INSTANTIATE_TEST_SUITE_P(Waits, ChannelReceiveWait,
                         ::testing::Values(ReceiveWait::WaitList, ReceiveWait::Doorbell,
                                           ReceiveWait::LocalBell));

TEST_P(ChannelReceiveWait, CoroutineReceiverIsWokenByOtherThreadsInOrder) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(32);
  std::vector<int> received;
  asio::co_spawn(
      io,
      [&, &rx = rx]() -> asio::awaitable<void> {
        Waiter waiter{GetParam(), std::nullopt, std::nullopt};
        while (auto item = co_await waiter.receive(rx)) {
          received.push_back(*item);
        }
      },
      asio::detached);
  // Two producers, each sending its own ascending run: every item arrives once, each run in order.
  auto produce = [](Sender<int> sender, int first) {
    for (int i = first; i < first + 1000; ++i) {
      ASSERT_EQ(sender.blocking_send(i), std::nullopt);
    }
  };
  std::thread low(produce, tx, 0);
  std::thread high(produce, std::move(tx), 1000);
  io.run();  // ends when both producers released their senders and everything was received
  low.join();
  high.join();
  ASSERT_EQ(received.size(), 2000u);
  int next_low = 0;
  int next_high = 1000;
  for (int item : received) {
    ASSERT_EQ(item, item < 1000 ? next_low++ : next_high++);
  }
}

TEST_P(ChannelReceiveWait, ReceiverWaitingForAnItemSeesTheEndFromAnotherThread) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(1);
  std::optional<std::optional<int>> result;
  asio::co_spawn(
      io,
      [&, &rx = rx]() -> asio::awaitable<void> {
        Waiter waiter{GetParam(), std::nullopt, std::nullopt};
        result = co_await waiter.receive(rx);
      },
      asio::detached);
  io.poll();  // runs until the receive waits
  ASSERT_FALSE(result);
  std::thread([&tx = tx] { tx.reset(); }).join();
  io.run_for(std::chrono::seconds(10));
  EXPECT_EQ(result, std::optional<std::optional<int>>(std::optional<int>{}));
}

TEST_P(ChannelReceiveWait, DestroyingTheRuntimeWithAWaitingReceiverLeavesTheChannelUsable) {
  auto [tx, rx] = make_channel<int>(1);
  {
    asio::io_context io(1);
    asio::co_spawn(
        io,
        [&, &rx = rx]() -> asio::awaitable<void> {
          Waiter waiter{GetParam(), std::nullopt, std::nullopt};
          co_await waiter.receive(rx);
        },
        asio::detached);
    io.poll();  // suspends in the wait
  }
  // Nothing is woken any more: the waiter is gone (a doorbell's ringer outlives it harmlessly).
  EXPECT_EQ(tx.try_send(5), std::nullopt);
  EXPECT_EQ(rx.try_receive(), 5);
  EXPECT_EQ(tx.try_send(6), std::nullopt);
}

// A send from a coroutine of the receiver's own executor hands the item over on the spot: the
// parked receiver has taken it before the send returns. The end, which the last sender often brings
// from a destructor, reaches it only through the scheduler.
TEST(Channel, ALocalBellTakesItemsInsideTheSendAndTheEndLater) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(4);
  std::vector<std::string> order;
  asio::co_spawn(
      io,
      [&, &rx = rx]() -> asio::awaitable<void> {
        LocalBell bell(co_await asio::this_coro::executor);
        while (std::optional<int> item = co_await rx.async_receive(bell)) {
          order.push_back("took " + std::to_string(*item));
        }
        order.push_back("end");
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&, &tx = tx]() -> asio::awaitable<void> {
        for (int i = 1; i <= 2; ++i) {
          EXPECT_EQ(co_await tx.async_send(i), std::nullopt);
          order.push_back("sent " + std::to_string(i));
        }
        tx.reset();
        order.push_back("released");
      },
      asio::detached);
  io.run_for(std::chrono::seconds(20));
  EXPECT_EQ(order,
            (std::vector<std::string>{"took 1", "sent 1", "took 2", "sent 2", "released", "end"}));
}

TEST(Channel, CoroutineSenderWaitsForRoomAndFailsWhenReceiverGoes) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(1);
  std::vector<std::optional<SendError>> results;
  asio::co_spawn(
      io,
      [&tx = tx, &results]() -> asio::awaitable<void> {
        results.push_back(co_await tx.async_send(1));
        results.push_back(co_await tx.async_send(2));  // waits: full
        results.push_back(co_await tx.async_send(3));  // waits, then the receiver is gone
      },
      asio::detached);
  std::thread consumer([&rx = rx] {
    // Take one item once the second send is queued, then leave.
    while (true) {
      if (auto item = rx.try_receive(); item && *item == 1) {
        break;
      }
      std::this_thread::yield();
    }
    while (true) {
      if (auto item = rx.try_receive(); item && *item == 2) {
        break;
      }
      std::this_thread::yield();
    }
    // Give the third send time to find the channel full is not needed: it fails either way.
    rx.reset();
  });
  io.run();
  consumer.join();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], std::nullopt);
  EXPECT_EQ(results[1], std::nullopt);
  // The third send either queued before the receiver left (then dropped with it) or failed.
  EXPECT_TRUE(results[2] == std::nullopt || results[2] == SendError::Closed);
}

// Senders and receivers wait on separate lists: the receiver leaving must reach a waiting sender
// (the receiving side's case is ReceiverWaitingForAnItemSeesTheEndFromAnotherThread).
TEST(Channel, AWaitingSenderSeesClosedWhenTheReceiverLeaves) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_EQ(tx.try_send(1), std::nullopt);
  std::optional<std::optional<SendError>> result;
  asio::co_spawn(
      io, [&tx = tx, &result]() -> asio::awaitable<void> { result = co_await tx.async_send(2); },
      asio::detached);
  io.poll();  // runs until the send waits
  ASSERT_FALSE(result);
  std::thread([&rx = rx] { rx.reset(); }).join();
  io.run_for(std::chrono::seconds(10));
  EXPECT_EQ(result, std::optional<std::optional<SendError>>(SendError::Closed));
}

}  // namespace
}  // namespace desktop_core::ipc
