#pragma once
// The controller's in-flight request context: `inFlightRequestContext` guarded by `requestLock`,
// and nothing else under that lock. The main thread sets and takes it; a request's callback
// clears it from the core's thread. The lock is never held while calling out.
//
// The controller owns the only strong reference; a callback's `onFinish` holds it weakly, so that
// the callback never keeps the controller alive nor ends its life on the core's thread.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/mutex.hpp"

namespace autofill_extension {

class InFlightRequest {
 public:
  // The context of the request handed to the core last (it overwrites an earlier one).
  void set(std::string context) {
    platform::MutexLock lock(requestLock_);
    inFlightRequestContext_ = std::move(context);
  }
  // Takes the context and leaves none.
  std::optional<std::string> take() {
    platform::MutexLock lock(requestLock_);
    return std::exchange(inFlightRequestContext_, std::nullopt);
  }
  void clear() {
    platform::MutexLock lock(requestLock_);
    inFlightRequestContext_.reset();
  }
  std::optional<std::string> current() const {
    platform::MutexLock lock(requestLock_);
    return inFlightRequestContext_;
  }

 private:
  mutable platform::Mutex requestLock_;
  std::optional<std::string> inFlightRequestContext_ GUARDED_BY(requestLock_);
};

}  // namespace autofill_extension
