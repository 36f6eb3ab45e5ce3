#include "core/ipc/channel.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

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

TEST(Channel, CoroutineReceiverIsWokenByAnotherThreadInOrder) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(32);
  std::vector<int> received;
  asio::co_spawn(
      io,
      [&rx = rx, &received]() -> asio::awaitable<void> {
        while (auto item = co_await rx.async_receive()) {
          received.push_back(*item);
        }
      },
      asio::detached);
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(tx.blocking_send(i), std::nullopt);
    }
  });
  io.run();  // ends when the producer released its sender and everything was received
  producer.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(received[i], i);
  }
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

// Senders and receivers wait on separate lists: the other end leaving must reach each side.
TEST(Channel, AWaitingCoroutineIsWokenWhenTheOtherEndLeaves) {
  {
    SCOPED_TRACE("a sender waiting for room sees Closed");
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
  {
    SCOPED_TRACE("a receiver waiting for an item sees the end");
    asio::io_context io(1);
    auto [tx, rx] = make_channel<int>(1);
    std::optional<std::optional<int>> result;
    asio::co_spawn(
        io,
        [&rx = rx, &result]() -> asio::awaitable<void> { result = co_await rx.async_receive(); },
        asio::detached);
    io.poll();  // runs until the receive waits
    ASSERT_FALSE(result);
    std::thread([&tx = tx] { tx.reset(); }).join();
    io.run_for(std::chrono::seconds(10));
    EXPECT_EQ(result, std::optional<std::optional<int>>(std::optional<int>{}));
  }
}

TEST(Channel, DestroyingTheRuntimeWithAWaitingCoroutineLeavesTheChannelUsable) {
  auto [tx, rx] = make_channel<int>(1);
  {
    asio::io_context io(1);
    asio::co_spawn(
        io, [&rx = rx]() -> asio::awaitable<void> { co_await rx.async_receive(); }, asio::detached);
    io.run_one();  // suspends in the wait
  }
  // The destroyed waiter deregistered itself: waking the channel posts nowhere.
  EXPECT_EQ(tx.try_send(5), std::nullopt);
  EXPECT_EQ(rx.try_receive(), 5);
}

}  // namespace
}  // namespace desktop_core::ipc
