#pragma once
// Bounded multi-producer, single-consumer channels between threads and coroutines.
//
// `make_channel<T>(capacity)` returns one `Sender` (copyable: every copy is a producer) and one
// `Receiver` (move-only). Semantics:
//   - a send waits (or, for try_send, fails with Full) while `capacity` items are queued;
//   - a send fails with Closed once the Receiver has been released;
//   - a receive yields items in order; once every Sender has been released and the queue is empty
//     it reports the end (nullopt).
// Every operation is thread-safe. The async operations follow wait_list.hpp's rule: the awaiting
// coroutine must run on a single-threaded executor. A blocking operation must not run on the
// thread that drives the other end's coroutines, or it can wait forever.
//
// A change wakes only the side that can use it (an item or the end: receivers; room or the
// closing: senders), after the mutex is released, so the woken thread does not run into it.
// A receiver that is woken from other threads on its hot path waits with a Doorbell
// (`async_receive(Doorbell&)`), which a producer rings without involving the receiver's
// scheduler; one fed by a coroutine of its own executor waits with a LocalBell, which that
// producer's send resumes directly.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ipc/async/doorbell.hpp"
#include "core/ipc/async/wait_list.hpp"
#include "platform/mutex.hpp"

namespace desktop_core::ipc {

enum class SendError { Full, Closed };

// Texts used where a send failure is shown to people.
constexpr const char* send_error_text(SendError error) {
  return error == SendError::Full ? "channel is full" : "channel is closed";
}

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  // REQUIRES: mutex held. Wakes the threads blocked on either side; the coroutines of the side
  // that can use the change are woken by the caller once it has unlocked.
  void notify_blocked_locked() REQUIRES(mutex) {
    if (blocked > 0) {
      blocked_changed.notify_all();
    }
  }

  // REQUIRES: mutex held. Queues `value` if there is room; otherwise leaves it untouched. On
  // success the caller wakes `waiting_receivers` after unlocking.
  std::optional<SendError> try_push_locked(T& value) REQUIRES(mutex) {
    if (!receiver_alive) {
      return SendError::Closed;
    }
    if (items.size() >= capacity) {
      return SendError::Full;
    }
    items.push_back(std::move(value));
    notify_blocked_locked();
    return std::nullopt;
  }

  // REQUIRES: mutex held. The next item, if any. On success the caller wakes `waiting_senders`
  // after unlocking.
  std::optional<T> pop_locked() REQUIRES(mutex) {
    if (items.empty()) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(items.front()));
    items.pop_front();
    notify_blocked_locked();
    return item;
  }

  // REQUIRES: mutex held. The doorbell of a receiver parked on it, for the caller to ring (with
  // wake_receivers) once it has unlocked.
  std::shared_ptr<Ringer> take_parked_receiver_locked() REQUIRES(mutex) {
    return std::move(parked_receiver);
  }

  // Wakes the receiving side after a change made under the mutex, which must be released by now.
  void wake_receivers(const std::shared_ptr<Ringer>& bell, Handover handover = Handover::Now) {
    if (bell) {
      bell->ring(handover);
    }
    waiting_receivers.wake_all();
  }

  platform::Mutex mutex;
  std::condition_variable blocked_changed;
  std::size_t blocked GUARDED_BY(mutex) = 0;  // threads waiting on blocked_changed
  WaitList waiting_receivers;                 // coroutines waiting for an item or the end
  WaitList waiting_senders;                   // coroutines waiting for room or the closing
  // A receiver waiting on its doorbell.
  std::shared_ptr<Ringer> parked_receiver GUARDED_BY(mutex);
  std::deque<T> items GUARDED_BY(mutex);
  const std::size_t capacity;
  std::size_t senders GUARDED_BY(mutex) = 1;
  bool receiver_alive GUARDED_BY(mutex) = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;  // an empty handle that is not a producer
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      platform::MutexLock lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Stops being a producer. The last producer's release lets the receiver see the end.
  void reset() {
    if (!state_) {
      return;
    }
    bool last = false;
    std::shared_ptr<Ringer> bell;
    {
      platform::MutexLock lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) {
        state_->notify_blocked_locked();
        bell = state_->take_parked_receiver_locked();
      }
    }
    if (last) {
      state_->wake_receivers(bell, Handover::Later);
    }
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  // Queues without waiting. On failure `value` is left as it was.
  std::optional<SendError> try_send(T& value) {
    std::optional<SendError> error;
    std::shared_ptr<Ringer> bell;
    {
      platform::MutexLock lock(state_->mutex);
      error = state_->try_push_locked(value);
      if (!error) {
        bell = state_->take_parked_receiver_locked();
      }
    }
    if (!error) {
      state_->wake_receivers(bell);
    }
    return error;
  }
  std::optional<SendError> try_send(T&& value) { return try_send(value); }

  // Waits on this thread while the channel is full. Fails only with Closed.
  std::optional<SendError> blocking_send(T value) {
    platform::UniqueLock lock(state_->mutex);
    while (true) {
      auto error = state_->try_push_locked(value);
      if (error != SendError::Full) {
        std::shared_ptr<Ringer> bell = state_->take_parked_receiver_locked();
        lock.unlock();
        if (!error) {
          state_->wake_receivers(bell);
        }
        return error;
      }
      ++state_->blocked;
      state_->blocked_changed.wait(lock.native());
      --state_->blocked;
    }
  }

  // Waits in the calling coroutine while the channel is full. Fails only with Closed.
  asio::awaitable<std::optional<SendError>> async_send(T value) {
    auto state = state_;
    using Outcome = std::optional<std::optional<SendError>>;
    std::shared_ptr<Ringer> bell;
    auto error = co_await state->waiting_senders.wait(state->mutex, [&]() -> Outcome {
      state->mutex.assert_held();
      auto pushed = state->try_push_locked(value);
      if (pushed == SendError::Full) {
        return std::nullopt;
      }
      if (!pushed) {
        bell = state->take_parked_receiver_locked();
      }
      return pushed;
    });
    if (!error) {
      state->wake_receivers(bell);
    }
    co_return error;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // Releases the receiving end: queued items are dropped and every send fails from now on.
  void reset() {
    if (!state_) {
      return;
    }
    std::deque<T> dropped;  // destroyed outside the lock
    {
      platform::MutexLock lock(state_->mutex);
      state_->receiver_alive = false;
      state_->parked_receiver.reset();
      dropped.swap(state_->items);
      state_->notify_blocked_locked();
    }
    state_->waiting_senders.wake_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  // The next item, or nullopt when the channel is empty (whether or not it has ended).
  std::optional<T> try_receive() {
    std::optional<T> item;
    {
      platform::MutexLock lock(state_->mutex);
      item = state_->pop_locked();
    }
    if (item) {
      state_->waiting_senders.wake_all();
    }
    return item;
  }

  // The next item, waiting in the calling coroutine; nullopt once every sender is gone and the
  // queue is drained.
  asio::awaitable<std::optional<T>> async_receive() {
    auto state = state_;
    std::optional<T> item = co_await state->waiting_receivers.wait(
        state->mutex, [&]() -> std::optional<std::optional<T>> {
          state->mutex.assert_held();
          if (auto popped = state->pop_locked()) {
            return popped;
          }
          if (state->senders == 0) {
            return std::optional<T>{};
          }
          return std::nullopt;
        });
    if (item) {
      state->waiting_senders.wake_all();
    }
    co_return item;
  }

  // True when an item or the end can be taken now (a try_receive then yields the item, or
  // nullopt for the end). Otherwise parks `bell` (a Doorbell or a LocalBell made on the receiving
  // coroutine's executor): the next item or the end rings it once, from whichever thread brings
  // it.
  template <class Bell>
  bool ready_or_park(Bell& bell) {
    platform::MutexLock lock(state_->mutex);
    if (!state_->items.empty() || state_->senders == 0) {
      state_->parked_receiver.reset();
      return true;
    }
    state_->parked_receiver = bell.ringer();
    return false;
  }

  // As async_receive, parking on `bell` while the channel is empty. A Doorbell: producers on
  // other threads wake it with one eventfd write instead of a post to the receiver's scheduler.
  // A LocalBell: a producer on the receiver's own executor hands its item over on the spot.
  template <class Bell>
  asio::awaitable<std::optional<T>> async_receive(Bell& bell) {
    while (!ready_or_park(bell)) {
      co_await bell.wait();
    }
    co_return try_receive();
  }

  // As async_receive, waiting on this thread.
  std::optional<T> blocking_receive() {
    platform::UniqueLock lock(state_->mutex);
    while (true) {
      if (auto item = state_->pop_locked()) {
        lock.unlock();
        state_->waiting_senders.wake_all();
        return item;
      }
      if (state_->senders == 0) {
        return std::nullopt;
      }
      ++state_->blocked;
      state_->blocked_changed.wait(lock.native());
      --state_->blocked;
    }
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace desktop_core::ipc
