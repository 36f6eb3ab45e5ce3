#pragma once
// A cancellation signal: raised once, from any thread, and awaited by any number of coroutines (the
// server's listener and connection tasks each wait on it as one of their event sources).

#include <mutex>

#include <asio/awaitable.hpp>

#include "core/ipc/async/wait_list.hpp"
#include "platform/mutex.hpp"

namespace desktop_core::ipc {

class CancelSignal {
 public:
  // Thread-safe; raising again does nothing.
  void raise() {
    platform::MutexLock lock(mutex_);
    if (!raised_) {
      raised_ = true;
      waiters_.wake_all();
    }
  }

  bool raised() const {
    platform::MutexLock lock(mutex_);
    return raised_;
  }

  // Completes once the signal is raised (at once if it already is). The awaiting coroutine must
  // run on a single-threaded executor (wait_list.hpp), and the signal must outlive every wait that
  // resumes. A pending wait destroyed with its runtime may outlive the signal: the frame then
  // touches nothing of it.
  asio::awaitable<void> wait() {
    co_await waiters_.wait(mutex_, [this]() -> std::optional<bool> {
      mutex_.assert_held();
      return raised_ ? std::optional<bool>(true) : std::nullopt;
    });
  }

 private:
  mutable platform::Mutex mutex_;
  WaitList waiters_;
  bool raised_ GUARDED_BY(mutex_) = false;
};

}  // namespace desktop_core::ipc
