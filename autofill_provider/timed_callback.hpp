#pragma once
// A result holder for callers that want to wait for a request's answer on their own thread.
//
// A TimedCallback is every callback interface at once: pass it (as a shared_ptr) to any request
// operation, then call `wait_for_response` on the requesting thread. The first result that the
// core delivers is handed to the waiter; a second one is logged and dropped, and so is a result
// that arrives after the waiter has given up.
//
// Thread-safety: on_complete/on_error may be called from any thread, concurrently with
// `wait_for_response` and `cancel`. `wait_for_response` may be called once per holder.

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "autofill_provider/poisoning_mutex.hpp"
#include "autofill_provider/result_callback.hpp"

namespace autofill_provider {

// One result as it reaches the holder: a response record of one of the four operations, or the
// request's failure.
using TimedResult =
    std::variant<LockStatusResponse, PasskeyRegistrationResponse, WindowHandleQueryResponse,
                 PasskeyAssertionResponse, QuorvalinError>;

// What a wait yields: the result, or why there is none.
using TimedOutcome = std::variant<TimedResult, CallbackError>;

namespace detail {
struct ResultSlot;
}

class TimedCallback final : public PreparePasskeyRegistrationCallback,
                            public PreparePasskeyAssertionCallback,
                            public GetLockStatusCallback,
                            public GetWindowHandleQueryCallback {
 public:
  TimedCallback();
  ~TimedCallback() override;
  TimedCallback(const TimedCallback&) = delete;
  TimedCallback& operator=(const TimedCallback&) = delete;

  void on_complete(PasskeyRegistrationResponse response) override;
  void on_complete(PasskeyAssertionResponse response) override;
  void on_complete(LockStatusResponse response) override;
  void on_complete(WindowHandleQueryResponse response) override;
  void on_error(QuorvalinError error) override;

  // Blocks until a result arrives (returned as is), `limit` passes (CallbackError::Timeout) or
  // `cancel` is called (CallbackError::Cancelled). A result already delivered wins over both.
  // After it returns the receiving side is gone: later results are logged and dropped.
  // Throws std::logic_error if called a second time.
  TimedOutcome wait_for_response(std::chrono::milliseconds limit);

  // Ends a current or future wait with Cancelled, unless a result is already there.
  void cancel();

 private:
  void send(TimedResult result);

  // The sending end of the one-result channel; emptied by the first send.
  PoisoningMutex sender_mutex_;
  std::shared_ptr<detail::ResultSlot> sender_;  // guarded by sender_mutex_
  // The receiving end; shared with the sender until the wait ends.
  std::shared_ptr<detail::ResultSlot> receiver_;
};

}  // namespace autofill_provider
