/*
 * Passes one result from whichever thread answers a request to the one thread waiting for it. The
 * completion and error overloads all funnel into a single send, which gives up its reference to
 * the shared slot and stores the result there. The waiter sleeps on the slot's condition variable
 * and then marks itself gone, so a late send is refused. Sending takes the sender mutex before the
 * slot's mutex, while waiting and cancelling take only the latter.
 */
#include "autofill_provider/timed_callback.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/eventlog/event.hpp"
#include "platform/mutex.hpp"

namespace autofill_provider {

namespace detail {

// A channel that carries at most one result from the sender to the single waiter.
struct ResultSlot {
  platform::Mutex mutex;
  std::condition_variable changed;
  std::optional<TimedResult> value GUARDED_BY(mutex);
  bool receiver_alive GUARDED_BY(mutex) = true;
  bool cancelled GUARDED_BY(mutex) = false;
  bool waited GUARDED_BY(mutex) = false;
};

}  // namespace detail

namespace {

constexpr const char* kTarget = "autofill_provider";

// Hands `result` over; false when the waiter has already gone.
bool deliver(detail::ResultSlot& slot, TimedResult& result) {
  platform::MutexLock lock(slot.mutex);
  if (!slot.receiver_alive) {
    return false;
  }
  // Stored under the mutex that the waiter's predicate runs under, so the wake-up cannot be
  // missed.
  slot.value = std::move(result);
  slot.changed.notify_all();
  return true;
}

}  // namespace

// `receiver_` copies `sender_`, so `sender_` must stay declared first in the class.
TimedCallback::TimedCallback()
    : sender_(std::make_shared<detail::ResultSlot>()), receiver_(sender_) {}

TimedCallback::~TimedCallback() = default;

void TimedCallback::on_complete(PasskeyRegistrationResponse response) {
  send(std::move(response));
}
void TimedCallback::on_complete(PasskeyAssertionResponse response) {
  send(std::move(response));
}
void TimedCallback::on_complete(LockStatusResponse response) {
  send(std::move(response));
}
void TimedCallback::on_complete(WindowHandleQueryResponse response) {
  send(std::move(response));
}
void TimedCallback::on_error(QuorvalinError error) {
  send(std::move(error));
}

void TimedCallback::send(TimedResult result) {
  sender_mutex_.run_locked("not poisoned", [&] {
    // Taking the sender out makes every later result find the slot empty.
    std::shared_ptr<detail::ResultSlot> sender = std::move(sender_);
    if (!sender) {
      QV_EVENT(eventlog::Level::Error, kTarget,
               "Callback channel used before response: multi-threading issue?");
      return;
    }
    // A refused delivery still uses up the sender, so a further result takes the branch above.
    if (!deliver(*sender, result)) {
      QV_EVENT(eventlog::Level::Error, kTarget,
               "Windows provider channel closed before receiving IPC response from Electron");
    }
  });
}

TimedOutcome TimedCallback::wait_for_response(std::chrono::milliseconds limit) {
  detail::ResultSlot& slot = *receiver_;
  platform::UniqueLock lock(slot.mutex);
  if (slot.waited) {
    throw std::logic_error("TimedCallback::wait_for_response called twice");
  }
  slot.waited = true;
  // The mutex is released while sleeping, which lets a delivery or cancel in. The predicate is
  // tested first, so a result already stored is returned even with a limit of 0 ms.
  slot.changed.wait_for(lock.native(), limit, [&] {
    slot.mutex.assert_held();
    return slot.value.has_value() || slot.cancelled;
  });
  // The waiter is gone from here on, whatever the outcome.
  slot.receiver_alive = false;
  if (slot.value) {
    TimedResult result = std::move(*slot.value);
    slot.value.reset();
    return result;
  }
  return slot.cancelled ? CallbackError::Cancelled : CallbackError::Timeout;
}

void TimedCallback::cancel() {
  detail::ResultSlot& slot = *receiver_;
  platform::MutexLock lock(slot.mutex);
  // Delivery ignores this flag, so a result stored before the waiter retakes the mutex still wins.
  slot.cancelled = true;
  slot.changed.notify_all();
}

}  // namespace autofill_provider
