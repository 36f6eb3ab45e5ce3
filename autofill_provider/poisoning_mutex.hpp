#pragma once
// A mutex that remembers a failure inside its critical section.
//
// When the function run under the lock throws, the guarded state may be half-changed, so the
// mutex is marked poisoned and every later lock attempt throws `PoisonedLock` with the message
// chosen by that caller instead of touching the state again. Poisoning is permanent.
//
// Thread-safety: every member may be called from any thread. Not recursive: the function run
// under the lock must not lock the same mutex again.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/mutex.hpp"

namespace autofill_provider {

// A lock attempt on a poisoned mutex: a fault, not a request failure.
class PoisonedLock : public std::runtime_error {
 public:
  explicit PoisonedLock(std::string_view message) : std::runtime_error(std::string(message)) {}
};

class CAPABILITY("mutex") PoisoningMutex {
 public:
  // Runs `fn()` with the mutex held and returns its result. Throws PoisonedLock(poisoned_message)
  // without running `fn` if an earlier critical section threw; if `fn` throws, the mutex is
  // poisoned and the exception goes on to the caller.
  template <class Fn>
  decltype(auto) run_locked(std::string_view poisoned_message, Fn&& fn) {
    platform::MutexLock lock(mutex_);
    if (poisoned()) {
      throw PoisonedLock(poisoned_message);
    }
    try {
      return std::forward<Fn>(fn)();
    } catch (...) {
      poisoned_.store(true, std::memory_order_release);
      throw;
    }
  }

  // Without taking the lock: a caller that must not wait for a critical section can still refuse
  // to go on after a fault.
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // Tells the analysis that the calling code holds this mutex: for the function run_locked runs.
  void assert_held() const ASSERT_CAPABILITY(this) {}

 private:
  mutable platform::Mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace autofill_provider
