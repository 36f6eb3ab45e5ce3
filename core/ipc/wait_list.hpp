#pragma once
// Coroutine waits on state that other threads change under a mutex.
//
// A waiter runs `try_op` under the mutex; while it yields nothing, the waiter registers itself and
// suspends on a timer of its own executor. `wake_all` (called with the mutex held, from any thread)
// posts a cancel of every registered waiter's timer to that waiter's executor, so the timer is
// only ever touched on its own executor. A waiter whose coroutine is destroyed while suspended
// (for example when its io_context shuts down) deregisters itself, so nothing is ever posted to an
// executor after its waiter is gone.
//
// REQUIRES: each waiting coroutine runs on a single-threaded executor (an io_context run by one
// thread, or a strand), so a wake-up posted after registration cannot run before the wait starts.

#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace desktop_core::ipc {

class WaitList {
 public:
  // REQUIRES: the mutex guarding the waited-for state is held.
  void wake_all() {
    for (const Waiter& waiter : waiters_) {
      asio::post(waiter.executor, [timer = waiter.timer] {
        if (auto t = timer.lock()) {
          t->cancel();
        }
      });
    }
  }

  bool empty() const { return waiters_.empty(); }

  // Runs `try_op()` under `mutex` until it returns a value, suspending in between; `try_op`
  // returns std::optional<R>. Must not be called with `mutex` held.
  template <class TryOp>
  auto wait(std::mutex& mutex, TryOp try_op)
      -> asio::awaitable<typename decltype(try_op())::value_type> {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::steady_timer> timer;
    while (true) {
      std::list<Waiter>::iterator registered;
      {
        std::lock_guard lock(mutex);
        if (auto result = try_op()) {
          co_return std::move(*result);
        }
        if (!timer) {
          timer =
              std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        }
        registered = waiters_.insert(waiters_.end(), Waiter{executor, timer});
      }
      Registration registration(*this, mutex, registered);
      co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      timer->expires_at(asio::steady_timer::time_point::max());
    }
  }

 private:
  struct Waiter {
    asio::any_io_executor executor;
    std::weak_ptr<asio::steady_timer> timer;
  };

  // Removes a registration when the wait ends or its coroutine is destroyed.
  class Registration {
   public:
    Registration(WaitList& list, std::mutex& mutex, std::list<Waiter>::iterator it)
        : list_(list), mutex_(mutex), it_(it) {}
    ~Registration() {
      std::lock_guard lock(mutex_);
      list_.waiters_.erase(it_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    WaitList& list_;
    std::mutex& mutex_;
    std::list<Waiter>::iterator it_;
  };

  std::list<Waiter> waiters_;
};

}  // namespace desktop_core::ipc
