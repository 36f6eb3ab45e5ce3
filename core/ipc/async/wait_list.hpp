#pragma once
// Coroutine waits on state that other threads change under a mutex.
//
// A waiter runs `try_op` under the state's mutex; while it yields nothing, the waiter registers a
// wake-up signal of its own (still under that mutex) and suspends on it. `wake_all`, called from
// any thread once the state has changed, signals every registered waiter: one handler posted to
// the waiter's executor resumes it, and it runs `try_op` again. A signal sent before the waiter
// suspends is kept, so no wake-up is lost between the check and the wait.
//
// The signal lives in the waiting coroutine's frame, and its pending wait belongs to the
// waiter's io_context, so a runtime that shuts down destroys its pending waits. A waiter whose
// coroutine is destroyed while suspended deregisters itself, so nothing is ever signalled after
// its waiter is gone. Registrations share ownership of the list, so a frame destroyed after the
// WaitList (or whatever owned it) is safe too; only resuming a wait needs the state to be alive.
//
// Thread-safety: `wake_all` and `empty` from any thread, with or without the state's mutex held.
// Calling `wake_all` after unlocking saves the woken thread from running into the held mutex.
//
// REQUIRES: each waiting coroutine runs on a single-threaded executor (an io_context run by one
// thread, or a strand).

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/mutex.hpp"

namespace desktop_core::ipc {

class WaitList {
 public:
  // Wakes every waiter registered now. Callers change the state first (under its mutex).
  void wake_all() {
    // A waiter registers under the state's mutex, which the caller took to change the state, so
    // a waiter that missed the change is counted by now.
    if (core_->registered.load(std::memory_order_acquire) == 0) {
      return;
    }
    platform::MutexLock lock(core_->mutex);
    for (Signal* signal : core_->waiters) {
      signal->try_send(asio::error_code{}, true);  // false: already signalled, which is as good
    }
  }

  bool empty() const { return core_->registered.load(std::memory_order_acquire) == 0; }

  // Runs `try_op()` under `mutex` until it returns a value, suspending in between; `try_op`
  // returns std::optional<R> and tells the analysis that it holds `mutex` (assert_held).
  template <class TryOp>
  auto wait(platform::Mutex& mutex, TryOp try_op)
      -> asio::awaitable<typename decltype(try_op())::value_type> {
    std::optional<Signal> signal;
    while (true) {
      std::optional<Registration> registration;
      {
        platform::MutexLock lock(mutex);
        if (auto result = try_op()) {
          co_return std::move(*result);
        }
        if (!signal) {
          signal.emplace(co_await asio::this_coro::executor, 1);
        }
        registration.emplace(core_, &*signal);
      }
      co_await signal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    }
  }

 private:
  // The flag carries nothing: the wake-up is the message. (A signature of only an error code
  // does not instantiate with this Asio.)
  using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

  struct Core {
    platform::Mutex mutex;  // taken after the state's mutex, never before
    std::list<Signal*> waiters GUARDED_BY(mutex);
    std::atomic<std::size_t> registered{0};
  };

  // Keeps one waiter's signal in the list while it waits; removed when the wait ends or its
  // coroutine is destroyed.
  class Registration {
   public:
    Registration(std::shared_ptr<Core> core, Signal* signal) : core_(std::move(core)) {
      platform::MutexLock lock(core_->mutex);
      it_ = core_->waiters.insert(core_->waiters.end(), signal);
      core_->registered.fetch_add(1, std::memory_order_release);
    }
    ~Registration() {
      platform::MutexLock lock(core_->mutex);
      core_->waiters.erase(it_);
      core_->registered.fetch_sub(1, std::memory_order_release);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    std::shared_ptr<Core> core_;
    std::list<Signal*>::iterator it_;
  };

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace desktop_core::ipc
