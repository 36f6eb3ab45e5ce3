/*
 * Exercises the broadcast queue, in which each subscription reads at its own pace and a send never
 * waits for a slow one. Most tests run on one thread: they send, then empty the subscriptions with
 * drain and compare the texts, with errors marked by a leading "!". The last test has a coroutine
 * wait on a subscription while another thread sends.
 */
#include "core/ipc/async/broadcast.hpp"

#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace desktop_core::ipc {
namespace {

// Everything the subscription can give without waiting, as texts ("!" + error for errors).
std::vector<std::string> drain(BroadcastSubscription& subscription) {
  std::vector<std::string> seen;
  while (auto item = subscription.try_receive()) {
    seen.push_back(item->message ? *item->message : "!" + item->error);
    // A lag error does not stop the loop, since the messages still kept come after it. The closed
    // error does: it arrives as an item, not as an empty result, and nothing can follow it.
    if (!item->message && item->error == kBroadcastClosedError) {
      break;
    }
  }
  return seen;
}

// Both ends are included, so numbered(2, 33) gives 32 texts.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i <= to; ++i) {
    texts.push_back(std::to_string(i));
  }
  return texts;
}

TEST(Broadcast, EverySubscriberSeesWhatWasSentAfterItSubscribed) {
  auto [sender, first] = make_broadcast(kBroadcastCapacity);
  ASSERT_EQ(sender.send("a"), std::nullopt);
  // Taken while "a" is still unread in first, yet it starts at the present: a resubscription does
  // not inherit the backlog of the one it came from.
  BroadcastSubscription second = first.resubscribe();
  BroadcastSubscription third = sender.subscribe();
  ASSERT_EQ(sender.send("b"), std::nullopt);
  ASSERT_EQ(sender.send("c"), std::nullopt);

  EXPECT_EQ(drain(first), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(drain(second), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(drain(third), (std::vector<std::string>{"b", "c"}));
}

TEST(Broadcast, ASubscriberMoreThanCapacityBehindGetsOneLagErrorThenTheKeptMessages) {
  struct Case {
    int sent;
    std::vector<std::string> seen;
  };
  // The queue keeps the newest 32 messages. After 33 sends message 1 is lost and 2 to 33 remain;
  // after 37 sends 1 to 5 are lost and 6 to 37 remain.
  std::vector<std::string> lag_by_one = numbered(2, 33);
  lag_by_one.insert(lag_by_one.begin(), "!broadcast receiver lagged by 1 messages");
  std::vector<std::string> lag_by_five = numbered(6, 37);
  lag_by_five.insert(lag_by_five.begin(), "!broadcast receiver lagged by 5 messages");
  const std::vector<Case> cases = {
      {32, numbered(1, 32)},
      {33, lag_by_one},
      {37, lag_by_five},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    auto [sender, subscription] = make_broadcast(kBroadcastCapacity);
    for (int i = 1; i <= c.sent; ++i) {
      // Sending to a full queue still succeeds; the loss is reported to the subscriber that fell
      // behind, not to the sender.
      ASSERT_EQ(sender.send(std::to_string(i)), std::nullopt);
    }
    EXPECT_EQ(drain(subscription), c.seen);
  }
}

TEST(Broadcast, SendFailsWithoutSubscribersAndSubscribersDrainBeforeClosed) {
  auto [sender, subscription] = make_broadcast(4);
  ASSERT_EQ(sender.send("kept"), std::nullopt);
  // The queue closes when its last sender is released, so the copy can still send after the
  // original is reset.
  BroadcastSender copy = sender;
  sender.reset();
  ASSERT_EQ(copy.send("also kept"), std::nullopt);
  copy.reset();
  EXPECT_EQ(drain(subscription),
            (std::vector<std::string>{"kept", "also kept", "!broadcast queue closed"}));

  // The subscription is moved into a block of its own and destroyed there, which leaves this
  // second queue with a sender but no subscriber.
  auto [lonely, gone] = make_broadcast(4);
  { BroadcastSubscription dropped = std::move(gone); }
  EXPECT_EQ(lonely.send("nobody"), kBroadcastNoSubscribersError);
}

TEST(Broadcast, AWaitingReceiveWakesForASendFromAnotherThread) {
  asio::io_context context(1);
  auto queue = make_broadcast(kBroadcastCapacity);
  BroadcastSender sender = std::move(queue.first);
  BroadcastSubscription subscription = std::move(queue.second);
  std::vector<std::string> seen;
  // The coroutine makes no progress until context.run() below, so the producer may send before or
  // during the wait. Neither order loses a message, as the subscription already exists and three
  // messages fit the capacity.
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        while (true) {
          BroadcastItem item = co_await subscription.receive();
          // Whichever error comes first ends the coroutine, so a lag would also show in seen and
          // fail the comparison.
          if (!item.message) {
            seen.push_back("!" + item.error);
            co_return;
          }
          seen.push_back(*item.message);
        }
      },
      asio::detached);
  std::thread producer([&sender] {
    for (int i = 1; i <= 3; ++i) {
      // Stay within capacity whatever the scheduling: the consumer may not have read yet.
      sender.send(std::to_string(i));
    }
    // Brings the closed error; without it the coroutine would go on waiting for a fourth message.
    sender.reset();
  });
  context.run();  // returns once the receiving coroutine has seen the end
  producer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "!broadcast queue closed"}));
}

}  // namespace
}  // namespace desktop_core::ipc
