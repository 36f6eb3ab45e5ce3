/*
 * Keeps a ring of shared message pointers under one mutex, with absolute sequence numbers deciding
 * who reads what. Sending stores at `next` modulo the ring size and wakes the waiters; each
 * subscription compares its own `cursor_` with `next` to find a message, a lag or nothing yet. The
 * private constructors taking a state do not count the handle, so their callers must already have
 * it counted. Moving a handle passes its count on, and releasing it gives the count back once.
 */
#include "core/ipc/async/broadcast.hpp"

#include <fmt/format.h>

#include "platform/mutex.hpp"

namespace desktop_core::ipc {

std::string broadcast_lag_error(std::uint64_t missed) {
  return fmt::format("broadcast receiver lagged by {} messages", missed);
}

// --- subscription ---

BroadcastSubscription::BroadcastSubscription(std::shared_ptr<detail::BroadcastState> state,
                                             std::uint64_t cursor)
    : state_(std::move(state)), cursor_(cursor) {}

BroadcastSubscription::BroadcastSubscription(BroadcastSubscription&& other) noexcept
    : state_(std::move(other.state_)), cursor_(other.cursor_) {}

BroadcastSubscription& BroadcastSubscription::operator=(BroadcastSubscription&& other) noexcept {
  // Without this check, self-assignment would release the subscription and leave it empty.
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    cursor_ = other.cursor_;
  }
  return *this;
}

BroadcastSubscription::~BroadcastSubscription() {
  release();
}

void BroadcastSubscription::release() {
  if (!state_) {
    return;
  }
  {
    platform::MutexLock lock(state_->mutex);
    --state_->subscribers;
  }
  // Dropped after the lock's scope ends, because the last reference destroys the mutex too.
  state_.reset();
}

BroadcastSubscription BroadcastSubscription::resubscribe() const {
  platform::MutexLock lock(state_->mutex);
  ++state_->subscribers;
  return BroadcastSubscription(state_, state_->next);
}

std::optional<BroadcastItem> BroadcastSubscription::try_receive() {
  platform::MutexLock lock(state_->mutex);
  return take_locked();
}

// Lag is tested first, since an overwritten slot already holds a newer message. With capacity 32,
// `next` 40 and cursor 3, the reader is 37 behind: 5 are reported missed and the cursor moves to
// 8, the oldest kept.
std::optional<BroadcastItem> BroadcastSubscription::take_locked() {
  const std::uint64_t capacity = state_->ring.size();
  if (state_->next - cursor_ > capacity) {
    // Overwritten messages are gone; go on from the oldest one still kept.
    const std::uint64_t missed = state_->next - cursor_ - capacity;
    cursor_ = state_->next - capacity;
    return BroadcastItem{nullptr, broadcast_lag_error(missed)};
  }
  if (cursor_ < state_->next) {
    // Copies the pointer, so the slot still serves the other subscribers.
    auto message = state_->ring[cursor_ % capacity];
    ++cursor_;
    return BroadcastItem{std::move(message), {}};
  }
  // Reached only with nothing left to read, so kept messages come before the closed error.
  if (state_->senders == 0) {
    return BroadcastItem{nullptr, kBroadcastClosedError};
  }
  return std::nullopt;
}

asio::awaitable<BroadcastItem> BroadcastSubscription::receive() {
  auto state = state_;  // keeps the state alive for the whole wait
  co_return co_await state->waiters.wait(state->mutex, [this] {
    state_->mutex.assert_held();
    return take_locked();
  });
}

// --- sender ---

BroadcastSender::BroadcastSender(std::shared_ptr<detail::BroadcastState> state)
    : state_(std::move(state)) {}

BroadcastSender::BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
  if (state_) {
    platform::MutexLock lock(state_->mutex);
    ++state_->senders;
  }
}

BroadcastSender::BroadcastSender(BroadcastSender&& other) noexcept
    : state_(std::move(other.state_)) {}

BroadcastSender& BroadcastSender::operator=(BroadcastSender other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

BroadcastSender::~BroadcastSender() {
  reset();
}

void BroadcastSender::reset() {
  if (!state_) {
    return;
  }
  {
    platform::MutexLock lock(state_->mutex);
    // Waiters must run their check again to see the closed queue.
    if (--state_->senders == 0) {
      state_->waiters.wake_all();
    }
  }
  state_.reset();
}

std::optional<std::string> BroadcastSender::send(std::string message) {
  auto shared = std::make_shared<const std::string>(std::move(message));
  std::shared_ptr<const std::string> overwritten;  // released outside the lock
  // Declared last, so the mutex is unlocked before `overwritten` can free a message.
  platform::MutexLock lock(state_->mutex);
  if (state_->subscribers == 0) {
    return kBroadcastNoSubscribersError;
  }
  auto& slot = state_->ring[state_->next % state_->ring.size()];
  overwritten = std::exchange(slot, std::move(shared));
  ++state_->next;
  state_->waiters.wake_all();
  return std::nullopt;
}

// Counting and reading `next` under one lock lets no send slip between them.
BroadcastSubscription BroadcastSender::subscribe() const {
  platform::MutexLock lock(state_->mutex);
  ++state_->subscribers;
  return BroadcastSubscription(state_, state_->next);
}

std::pair<BroadcastSender, BroadcastSubscription> make_broadcast(std::size_t capacity) {
  // A ring of size 0 would make the modulo divide by zero.
  auto state = std::make_shared<detail::BroadcastState>(capacity < 1 ? 1 : capacity);
  return {BroadcastSender(state), BroadcastSubscription(state, 0)};
}

}  // namespace desktop_core::ipc
