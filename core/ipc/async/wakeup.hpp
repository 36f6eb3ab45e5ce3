#pragma once
// Wakes the coroutine suspended in `wait` on it, if there is one, with one handler posted to the
// executor; a wake-up with nobody waiting is dropped, so a waiter looks at its condition before it
// waits. An unbuffered single-threaded channel does just that, and its pending wait belongs to the
// io_context like any operation. (A timer would do too, but arming and cancelling one reprograms
// the reactor's timer each time.)
//
// Thread-safety: none; `wake` and `wait` run on the one single-threaded executor given.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/use_awaitable.hpp>

namespace desktop_core::ipc {

class Wakeup {
 public:
  explicit Wakeup(const asio::any_io_executor& executor) : channel_(executor, 0) {}
  void wake() { channel_.try_send(asio::error_code{}, true); }
  asio::awaitable<void> wait() {
    co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  // The flag carries nothing. (A signature of only an error code does not instantiate with this
  // Asio.)
  asio::experimental::channel<void(asio::error_code, bool)> channel_;
};

}  // namespace desktop_core::ipc
