#pragma once
// A wake-up from other threads for one coroutine that waits in an io_context's reactor.
//
// `Doorbell` is an eventfd watched by the waiter's io_context; `DoorbellRinger` is a shared handle
// on the same eventfd (a duplicate descriptor) that any thread may ring. A ring is one atomic flag
// and, when it is the first since the waiter last looked, one write(2), with no lock held; the
// waiter's reactor sees it like any descriptor becoming readable.
//
// Why not post to the io_context: Asio interrupts a reactor blocked in epoll_wait while it holds
// its scheduler's lock, so on a single CPU the woken worker preempts the posting thread and runs
// straight into that lock, costing several extra thread switches per wake-up.
//
// The flag, not the eventfd, says whether the doorbell was rung: only the first ring since the
// waiter last looked writes the eventfd, so a burst of rings costs one write(2) and one wake-up.
// A wait therefore first takes the flag and ends at once if it was set, and only otherwise waits
// for the eventfd's readiness (then one read resets the counter: no read is tried before the
// report). A ring between the waiter's check and its wait is never lost, whether or not the
// reactor reports a descriptor that became readable before the wait began; several rings may end
// one wait, and a wait may end without a ring of its own (a ring already taken by the flag can
// still leave a report behind): the waiter looks at its condition after every wait. A ringer may
// outlive its doorbell: its descriptor stays open until the last ringer goes, and ringing then
// wakes nobody.
//
// Thread-safety: `DoorbellRinger::ring` from any thread. `Doorbell` itself belongs to the waiter's
// single-threaded executor.

#include <atomic>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/ipc/async/ringer.hpp"

namespace desktop_core::ipc {

class DoorbellRinger final : public Ringer {
 public:
  explicit DoorbellRinger(int fd) : fd_(fd) {}
  ~DoorbellRinger() { ::close(fd_); }
  DoorbellRinger(const DoorbellRinger&) = delete;
  DoorbellRinger& operator=(const DoorbellRinger&) = delete;

  void ring(Handover = Handover::Now) override {
    // The flag is set before the write, so a waiter that finds it clear will see the write's
    // readiness report. A write fails only when the counter would overflow, and a full counter
    // is readable all the same.
    if (!rung_.exchange(true, std::memory_order_acq_rel)) {
      (void)::eventfd_write(fd_, 1);
    }
  }

  // The waiter's side: whether the doorbell was rung since the last take, clearing that.
  bool take() { return rung_.exchange(false, std::memory_order_acq_rel); }

  // The waiter's side, after a readiness report: resets the counter (one non-blocking read).
  void reset_counter() const {
    eventfd_t count = 0;
    (void)::eventfd_read(fd_, &count);
  }

 private:
  int fd_;
  std::atomic<bool> rung_{false};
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

  // Waits until the doorbell has been rung since the last wait ended (at once if it was).
  asio::awaitable<void> wait() {
    if (ringer_->take()) {
      co_return;
    }
    auto [error] = co_await descriptor_.async_wait(
        asio::posix::descriptor_base::wait_read, asio::experimental::as_tuple(asio::use_awaitable));
    if (!error) {
      ringer_->take();
      ringer_->reset_counter();
    }
  }

  // As wait, calling `done()` on the executor instead (also after `cancel`), and returning true;
  // returns false, arming nothing, when the doorbell was already rung. One wait at a time; `done`
  // is not called if the runtime shuts down first.
  template <class Done>
  bool wait_unless_rung(Done done) {
    if (ringer_->take()) {
      return false;
    }
    descriptor_.async_wait(
        asio::posix::descriptor_base::wait_read,
        [ringer = ringer_, done = std::move(done)](const asio::error_code& error) mutable {
          if (!error) {
            ringer->take();
            ringer->reset_counter();
          }
          done();
        });
    return true;
  }

  void cancel() {
    asio::error_code ignored;
    descriptor_.cancel(ignored);
  }

 private:
  asio::posix::stream_descriptor descriptor_;
  std::shared_ptr<DoorbellRinger> ringer_;
};

}  // namespace desktop_core::ipc
