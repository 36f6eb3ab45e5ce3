#pragma once
// A bounded broadcast queue of texts: every subscriber sees every message sent after it
// subscribed, in order.
//
// The queue keeps the last `capacity` messages in a ring. Sending never waits: it overwrites the
// oldest message, so a subscriber that falls more than `capacity` messages behind loses the ones
// overwritten and learns it from a lag error on its next receive (after which it goes on from the
// oldest message still kept). A send fails when no subscriber is left. Once every sender has been
// released, subscribers drain what is kept for them and then get a closed error.
//
// Thread-safety: every operation may be called from any thread. `receive` follows wait_list.hpp:
// the awaiting coroutine must run on a single-threaded executor. One subscription is used by one
// task at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/ipc/async/wait_list.hpp"
#include "platform/mutex.hpp"

namespace desktop_core::ipc {

inline constexpr std::size_t kBroadcastCapacity = 32;

// Display texts of a failed broadcast send or receive.
inline constexpr const char* kBroadcastNoSubscribersError = "broadcast queue has no subscribers";
inline constexpr const char* kBroadcastClosedError = "broadcast queue closed";
std::string broadcast_lag_error(std::uint64_t missed);  // "broadcast receiver lagged by N messages"

namespace detail {

struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : ring(cap) {}

  platform::Mutex mutex;
  WaitList waiters;
  // Message n lives at n % ring.size().
  std::vector<std::shared_ptr<const std::string>> ring GUARDED_BY(mutex);
  std::uint64_t next GUARDED_BY(mutex) = 0;  // sequence number the next message gets
  std::size_t senders GUARDED_BY(mutex) = 1;
  std::size_t subscribers GUARDED_BY(mutex) = 1;
};

}  // namespace detail
class BroadcastSender;
class BroadcastSubscription;
std::pair<BroadcastSender, BroadcastSubscription> make_broadcast(std::size_t capacity);

// What a receive yields: the message (shared by all subscribers, never changed), or the error's
// display text (a lag, or the closed queue).
struct BroadcastItem {
  std::shared_ptr<const std::string> message;
  std::string error;  // set exactly when `message` is null
};

class BroadcastSubscription {
 public:
  BroadcastSubscription() = default;  // subscribed to nothing
  BroadcastSubscription(BroadcastSubscription&& other) noexcept;
  BroadcastSubscription& operator=(BroadcastSubscription&& other) noexcept;
  BroadcastSubscription(const BroadcastSubscription&) = delete;
  BroadcastSubscription& operator=(const BroadcastSubscription&) = delete;
  ~BroadcastSubscription();

  // A new subscription to the same queue that starts with the next message sent.
  BroadcastSubscription resubscribe() const;

  // The next message, waiting while there is none.
  asio::awaitable<BroadcastItem> receive();

  // Without waiting: nullopt when nothing is there yet.
  std::optional<BroadcastItem> try_receive();

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class BroadcastSender;
  friend std::pair<BroadcastSender, BroadcastSubscription> make_broadcast(std::size_t);
  BroadcastSubscription(std::shared_ptr<detail::BroadcastState> state, std::uint64_t cursor);
  void release();
  // REQUIRES: the state's mutex held.
  std::optional<BroadcastItem> take_locked() REQUIRES(state_->mutex);

  std::shared_ptr<detail::BroadcastState> state_;
  std::uint64_t cursor_ = 0;  // sequence number of the next message to read
};

class BroadcastSender {
 public:
  BroadcastSender() = default;  // an empty handle that is not a sender
  BroadcastSender(const BroadcastSender& other);
  BroadcastSender(BroadcastSender&& other) noexcept;
  BroadcastSender& operator=(BroadcastSender other) noexcept;
  ~BroadcastSender();

  // Keeps `message` for every current subscriber. nullopt on success; kBroadcastNoSubscribersError
  // when there is none (the message is dropped).
  std::optional<std::string> send(std::string message);

  BroadcastSubscription subscribe() const;

  void reset();
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend std::pair<BroadcastSender, BroadcastSubscription> make_broadcast(std::size_t);
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState> state);

  std::shared_ptr<detail::BroadcastState> state_;
};

// A queue keeping the last `capacity` (at least 1) messages, with one sender and one subscriber.
std::pair<BroadcastSender, BroadcastSubscription> make_broadcast(std::size_t capacity);

}  // namespace desktop_core::ipc
