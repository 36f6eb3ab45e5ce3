/*
 * Checks that EventSelect merges several coroutine sources into one stream of events that a single
 * loop takes with next(). Each test runs its body as a coroutine on its own io_context and adds
 * sources as callables that next() draws on again and again. The sources are ready counters,
 * channels fed by another thread, a receive that never completes and one that throws. Where the
 * body ends normally, it awaits close() while everything the sources captured by reference is
 * still alive.
 */
#include "core/ipc/async/event_select.hpp"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/ipc/async/channel.hpp"

namespace desktop_core::ipc {
namespace {

// Runs `body` as a coroutine on `io` until it finishes; rethrows what it throws.
template <class Body>
void run(asio::io_context& io, Body body) {
  // The future carries an exception of the body out of the event loop. It is read only after
  // io.run(), since this thread drives the coroutine and waiting first would block forever.
  auto done = asio::co_spawn(io, std::move(body), asio::use_future);
  io.run();
  done.get();
}

// Lets every other ready coroutine on the executor run a few steps.
asio::awaitable<void> let_others_run() {
  for (int i = 0; i < 20; ++i) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

struct Counted {
  int source;
  int sequence;
};

TEST(EventSelect, AlwaysReadySourcesShareTurnsAndLoseNothing) {
  asio::io_context io(1);
  constexpr int kTurns = 1000;
  std::vector<std::vector<int>> seen(2);
  std::vector<int> calls(2, 0);
  run(io, [&]() -> asio::awaitable<void> {
    EventSelect<Counted> select(co_await asio::this_coro::executor);
    for (int s = 0; s < 2; ++s) {
      // `s` is copied because the source is called after the loop variable has moved on; `calls`
      // is shared so the test can see how many operations have started.
      select.add([&calls, s]() -> asio::awaitable<Counted> { co_return Counted{s, calls[s]++}; });
    }
    for (int turn = 0; turn < kTurns; ++turn) {
      const Selected<Counted> selected = co_await select.next();
      EXPECT_EQ(selected.source, static_cast<std::size_t>(selected.event.source));
      seen[selected.source].push_back(selected.event.sequence);
      co_await let_others_run();
      // While an event is being handled its source has not started its next operation.
      EXPECT_EQ(calls[selected.source], static_cast<int>(seen[selected.source].size()));
    }
    co_await select.close();
  });
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    for (std::size_t i = 0; i < seen[s].size(); ++i) {
      ASSERT_EQ(seen[s][i], static_cast<int>(i)) << "events of one source come in order, none lost";
    }
  }
  // A fair coin over 1000 turns lands outside 350..650 with a probability far below 1e-20.
  EXPECT_GT(seen[0].size(), 350u);
  EXPECT_GT(seen[1].size(), 350u);
}

TEST(EventSelect, WakesForEventsFromOtherThreads) {
  asio::io_context io(1);
  auto [tx_a, rx_a] = make_channel<int>(4);
  auto [tx_b, rx_b] = make_channel<int>(4);
  std::map<std::size_t, std::vector<int>> seen;
  std::thread producer([tx_a = std::move(tx_a), tx_b = std::move(tx_b)]() mutable {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ((i % 3 == 0 ? tx_b : tx_a).blocking_send(i), std::nullopt);
    }
  });
  run(io, [&, &rx_a = rx_a, &rx_b = rx_b]() -> asio::awaitable<void> {
    EventSelect<std::optional<int>> select(co_await asio::this_coro::executor);
    select.add([&]() { return rx_a.async_receive(); });
    select.add([&]() { return rx_b.async_receive(); });
    // A set and not a counter, because an ended source keeps reporting its end and one source
    // could otherwise be counted twice.
    std::set<std::size_t> ended;
    while (ended.size() < 2) {
      Selected<std::optional<int>> selected = co_await select.next();
      if (!selected.event) {
        ended.insert(selected.source);  // its producer is gone; the source repeats the end
        continue;
      }
      seen[selected.source].push_back(*selected.event);
    }
    co_await select.close();
  });
  producer.join();
  std::vector<int> a;
  std::vector<int> b;
  // Same split as the producer: 0, 3, 6 and so on (67 values) belong to b, the other 133 to a.
  // Order between the two sources is not checked.
  for (int i = 0; i < 200; ++i) {
    (i % 3 == 0 ? b : a).push_back(i);
  }
  EXPECT_EQ(seen[0], a);
  EXPECT_EQ(seen[1], b);
}

TEST(EventSelect, CloseCancelsPendingOperationsAndWaitsForTheSources) {
  asio::io_context io(1);
  auto [tx, rx] = make_channel<int>(4);  // nothing is ever sent
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  run(io, [&, &rx = rx]() -> asio::awaitable<void> {
    EventSelect<int> select(co_await asio::this_coro::executor);
    // Moving `alive` leaves the source with the only strong reference, so `watch` expires once the
    // source's captures are destroyed.
    select.add([&, keep = std::move(alive)]() -> asio::awaitable<int> {
      auto item = co_await rx.async_receive();  // never completes on its own
      co_return item.value_or(-1);
    });
    // Always ready, so next() can return while the first source is still waiting and close() has
    // an operation to cancel.
    select.add([]() -> asio::awaitable<int> { co_return 7; });
    EXPECT_EQ((co_await select.next()).event, 7);
    co_await select.close();
    EXPECT_TRUE(watch.expired()) << "the waiting source has ended and released its captures";
  });
  // The sender lives until here, so it was close(), not the end of the channel, that ended the
  // receive.
  tx.reset();
}

TEST(EventSelect, ASourceThatThrowsIsAFaultOfNext) {
  asio::io_context io(1);
  EXPECT_THROW(run(io,
                   []() -> asio::awaitable<void> {
                     EventSelect<int> select(co_await asio::this_coro::executor);
                     select.add([]() -> asio::awaitable<int> {
                       throw std::runtime_error("source broke");
                       // Never reached, but it makes the lambda a coroutine, so the throw happens
                       // when the operation is awaited.
                       co_return 0;
                     });
                     co_await select.next();
                   }),
               std::runtime_error);
}

}  // namespace
}  // namespace desktop_core::ipc
