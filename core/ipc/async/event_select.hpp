#pragma once
// Waiting for the first of several event sources, one event per turn, fairly.
//
//   EventSelect<Event> select(executor);
//   select.add([&]() -> asio::awaitable<Event> { co_return Event{co_await rx.async_receive()}; });
//   select.add([&]() -> asio::awaitable<Event> { co_return Event{co_await stream.read_frame()}; });
//   while (...) {
//     Selected<Event> selected = co_await select.next();   // handle selected.event, then loop
//   }
//   co_await select.close();
//
// Each source is a coroutine of its own that runs its operation, parks the result in a one-slot
// mailbox and waits until the mailbox is emptied before it starts its next operation. `next`
// empties the mailbox of the event it handed out last (so a source starts again only once its
// previous event was handled), then waits until any mailbox is full and hands out one of the full
// ones, chosen at random with equal chance. An event that was ready but not chosen stays in its
// mailbox for a later turn: nothing is lost and no source can starve another.
//
// Thread-safety: none. Everything (the sources, `next`, `close`) runs on the one single-threaded
// executor given to the constructor.
//
// Lifetime: `close` cancels the sources' pending operations (terminal cancellation, then the
// coroutines end) and waits until every source coroutine has finished, so whatever the sources
// refer to may go away once it returns. Destroying an EventSelect that was not closed also
// cancels its sources but cannot wait for them: do that only when the executor is shutting down
// (its frames go with it) or when the sources own everything they use.
//
// A source that ends with an exception is a fault: `next` rethrows it.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error_code.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "core/ipc/async/wakeup.hpp"

namespace desktop_core::ipc {

template <class Event>
struct Selected {
  std::size_t source;  // index in the order of `add`, from 0
  Event event;
};

template <class Event>
class EventSelect {
 public:
  using Source = std::function<asio::awaitable<Event>()>;

  explicit EventSelect(asio::any_io_executor executor)
      : state_(std::make_shared<State>(std::move(executor))) {}
  ~EventSelect() {
    if (state_) {
      state_->cancel_sources();
    }
  }
  EventSelect(const EventSelect&) = delete;
  EventSelect& operator=(const EventSelect&) = delete;

  // Starts a source: `source()` is called for each operation, the next call only after the
  // previous event was handled. REQUIRES: close() has not been called.
  void add(Source source) {
    State& state = *state_;
    const std::size_t index = state.sources.size();
    state.sources.push_back(std::make_unique<Slot>(state.executor));
    ++state.running;
    asio::co_spawn(state.executor, run_source(state_, index, std::move(source)),
                   asio::bind_cancellation_slot(
                       state.sources[index]->cancel.slot(),
                       [state = state_](std::exception_ptr fault) { state->finished(fault); }));
  }

  // The next event. REQUIRES: no other `next` or `close` is in progress; at least one source.
  asio::awaitable<Selected<Event>> next() {
    State& state = *state_;
    state.release_taken();
    while (true) {
      if (state.fault) {
        std::rethrow_exception(std::exchange(state.fault, nullptr));
      }
      if (auto index = state.pick_full()) {
        state.taken = *index;
        co_return Selected<Event>{*index, std::move(*state.sources[*index]->mailbox)};
      }
      co_await state.wait_for_change();
    }
  }

  // Cancels every source and waits until all of them have ended. Parked events are dropped.
  asio::awaitable<void> close() {
    State& state = *state_;
    state.cancel_sources();
    while (state.running > 0) {
      co_await state.wait_for_change();
    }
  }

 private:
  struct Slot {
    explicit Slot(const asio::any_io_executor& executor) : emptied(executor) {}
    std::optional<Event> mailbox;
    Wakeup emptied;  // wakes the source when its mailbox was emptied
    asio::cancellation_signal cancel;
  };

  struct State {
    explicit State(asio::any_io_executor ex)
        : executor(std::move(ex)), changed(executor), random(std::random_device{}()) {}

    std::optional<std::size_t> pick_full() {
      std::vector<std::size_t> full;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i]->mailbox) {
          full.push_back(i);
        }
      }
      if (full.empty()) {
        return std::nullopt;
      }
      std::uniform_int_distribution<std::size_t> pick(0, full.size() - 1);
      return full[pick(random)];
    }

    // Empties the mailbox of the event handed out last, letting its source go on.
    void release_taken() {
      if (taken) {
        Slot& slot = *sources[*taken];
        slot.mailbox.reset();
        slot.emptied.wake();
        taken.reset();
      }
    }

    // Suspends until a source parks an event or ends. Callers re-check their condition after it:
    // every change wakes `changed`, and all of this runs on one thread, so a change between the
    // check and the wait cannot happen.
    asio::awaitable<void> wait_for_change() { co_await changed.wait(); }

    void cancel_sources() {
      if (closing) {
        return;
      }
      closing = true;
      for (auto& slot : sources) {
        slot->mailbox.reset();
        slot->cancel.emit(asio::cancellation_type::terminal);
        slot->emptied.wake();
      }
    }

    void finished(std::exception_ptr source_fault) {
      --running;
      if (source_fault && !closing && !fault) {
        fault = source_fault;
      }
      changed.wake();
    }

    asio::any_io_executor executor;
    std::vector<std::unique_ptr<Slot>> sources;
    Wakeup changed;  // wakes `next` or `close`
    std::optional<std::size_t> taken;
    std::size_t running = 0;
    bool closing = false;
    std::exception_ptr fault;
    std::minstd_rand random;
  };

  // Clears a source's cancellation slot when its coroutine is destroyed at a suspension point
  // (its runtime shutting down): the operation it waited on is gone with it, so a cancel emitted
  // later (by ~EventSelect) must not reach that operation's handler. A coroutine that ends keeps
  // the slot: its spawn still uses it until it completes.
  struct AbandonGuard {
    asio::cancellation_signal& cancel;
    bool ended = false;
    ~AbandonGuard() {
      if (!ended) {
        cancel.slot().clear();
      }
    }
  };

  static asio::awaitable<void> run_source(std::shared_ptr<State> state, std::size_t index,
                                          Source source) {
    Slot& slot = *state->sources[index];
    AbandonGuard guard{slot.cancel};
    try {
      while (!state->closing) {
        Event event = co_await source();
        if (state->closing) {
          break;
        }
        slot.mailbox.emplace(std::move(event));
        state->changed.wake();
        while (slot.mailbox && !state->closing) {
          co_await slot.emptied.wait();
        }
      }
    } catch (...) {
      guard.ended = true;
      throw;
    }
    guard.ended = true;
  }

  std::shared_ptr<State> state_;
};

}  // namespace desktop_core::ipc
