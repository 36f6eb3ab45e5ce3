#pragma once
// A wake-up from other threads for one coroutine that waits in an io_context's reactor.
//
// `Doorbell` is an eventfd watched by the waiter's io_context; `DoorbellRinger` is a shared handle
// on the same eventfd (a duplicate descriptor) that any thread may ring. A ring is one write(2)
// with no lock held, and the waiter's reactor sees it like any descriptor becoming readable.
//
// Why not post to the io_context: Asio interrupts a reactor blocked in epoll_wait while it holds
// its scheduler's lock, so on a single CPU the woken worker preempts the posting thread and runs
// straight into that lock, costing several extra thread switches per wake-up.
//
// Rings made before a wait are kept (the eventfd counts them), so a ring between the waiter's check
// and its wait is never lost; several rings may end one wait. A ringer may outlive its doorbell:
// its descriptor stays open until the last ringer goes, and ringing then wakes nobody.
//
// Thread-safety: `DoorbellRinger::ring` from any thread. `Doorbell` itself belongs to the waiter's
// single-threaded executor.

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace desktop_core::ipc {

class DoorbellRinger {
 public:
  explicit DoorbellRinger(int fd) : fd_(fd) {}
  ~DoorbellRinger() { ::close(fd_); }
  DoorbellRinger(const DoorbellRinger&) = delete;
  DoorbellRinger& operator=(const DoorbellRinger&) = delete;

  void ring() const {
    // Fails only when the counter would overflow, and a full counter already wakes the waiter.
    (void)::eventfd_write(fd_, 1);
  }

 private:
  int fd_;
};

class Doorbell {
 public:
  // Throws std::system_error when no eventfd can be made (out of descriptors).
  explicit Doorbell(const asio::any_io_executor& executor) : descriptor_(executor) {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
      throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    descriptor_.assign(fd);
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
      throw std::system_error(errno, std::generic_category(), "dup");
    }
    ringer_ = std::make_shared<DoorbellRinger>(duplicate);
  }

  const std::shared_ptr<DoorbellRinger>& ringer() const { return ringer_; }

  // Waits until the doorbell has been rung since the last wait ended, and resets it.
  asio::awaitable<void> wait() {
    co_await descriptor_.async_read_some(asio::buffer(count_),
                                         asio::experimental::as_tuple(asio::use_awaitable));
  }

  // As wait, calling `done()` on the executor instead (also after `cancel`). One wait at a time;
  // `done` is not called if the runtime shuts down first.
  template <class Done>
  void async_wait(Done done) {
    descriptor_.async_read_some(
        asio::buffer(count_),
        [done = std::move(done)](const asio::error_code&, std::size_t) mutable { done(); });
  }

  void cancel() {
    asio::error_code ignored;
    descriptor_.cancel(ignored);
  }

 private:
  asio::posix::stream_descriptor descriptor_;
  std::shared_ptr<DoorbellRinger> ringer_;
  std::array<std::uint8_t, sizeof(eventfd_t)> count_{};  // where a wait reads the rings to
};

}  // namespace desktop_core::ipc
