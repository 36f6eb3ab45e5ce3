#pragma once
// A wake-up for one coroutine parked on a channel whose producer runs on the same executor (the
// client's relay feeding its receive loop): a send from that executor's thread resumes the parked
// receiver on the spot, inside the send, rather than posting its resumption, which would cost the
// scheduler one more reactor poll and queued handler per item (direct_wakeup.hpp). A ring from
// any other thread, and the end of the channel (Handover::Later), go through the scheduler.
//
// The parked coroutine stays owned by its io_context: a timer that never expires keeps the
// wake-up's share in its pending wait, so a runtime that shuts down with the receiver parked
// destroys it, as it would any operation it awaited.
//
// Resuming on the spot runs the receiver inside the producer's send, up to its next wait: what it
// does then (a callback, an exception leaving its coroutine) happens on the producer's stack.
//
// Thread-safety: the ringer from any thread, and it may outlive the bell and its runtime; the rest
// on the waiter's single-threaded executor.

#include <chrono>
#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "core/ipc/async/direct_wakeup.hpp"
#include "core/ipc/async/ringer.hpp"
#include "platform/mutex.hpp"

namespace desktop_core::ipc {

class LocalBell {
 public:
  explicit LocalBell(const asio::any_io_executor& executor) : keeper_(executor) {
    keeper_.expires_at(asio::steady_timer::time_point::max());
    keeper_.async_wait(
        [share = wakeup_.share()](const asio::error_code&) { DirectWakeup::wake(share); });
    ringer_ = std::make_shared<LocalRinger>(wakeup_.share(), executor);
  }
  ~LocalBell() {
    ringer_->retire();
    keeper_.cancel();
  }
  LocalBell(const LocalBell&) = delete;
  LocalBell& operator=(const LocalBell&) = delete;

  std::shared_ptr<Ringer> ringer() const { return ringer_; }

  // Suspends until rung; may end without a ring of its own, so the waiter looks first and after.
  asio::awaitable<void> wait() { return wakeup_.wait(); }

 private:
  // Outlives its bell when the channel still holds it parked; once the bell is gone (`retire`),
  // ringing it wakes nobody and touches no executor, whose runtime may be gone too.
  class LocalRinger final : public Ringer {
   public:
    LocalRinger(const std::shared_ptr<DirectWakeup::Cell>& cell, asio::any_io_executor executor)
        : cell_(cell), executor_(std::move(executor)) {}

    void ring(Handover handover) override {
      {
        platform::MutexLock lock(mutex_);
        if (!alive_) {
          return;
        }
        const auto* runtime = executor_.target<asio::io_context::executor_type>();
        if (handover == Handover::Later || runtime == nullptr ||
            !runtime->running_in_this_thread()) {
          asio::post(executor_, [cell = cell_] {
            if (std::shared_ptr<DirectWakeup::Cell> alive = cell.lock()) {
              DirectWakeup::wake(alive);
            }
          });
          return;
        }
      }
      // On the executor's own thread, the only one that can retire the bell: it is still here.
      if (std::shared_ptr<DirectWakeup::Cell> alive = cell_.lock()) {
        DirectWakeup::wake(alive);
      }
    }

    void retire() {
      platform::MutexLock lock(mutex_);
      alive_ = false;
    }

   private:
    std::weak_ptr<DirectWakeup::Cell> cell_;  // the keeper's pending wait owns it
    asio::any_io_executor executor_;
    platform::Mutex mutex_;  // orders a post from another thread before the bell's end
    bool alive_ GUARDED_BY(mutex_) = true;
  };

  DirectWakeup wakeup_;
  asio::steady_timer keeper_;
  std::shared_ptr<LocalRinger> ringer_;
};

}  // namespace desktop_core::ipc
