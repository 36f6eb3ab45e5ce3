#pragma once
// One coroutine suspended until the first of several callback-style operations completes, resumed
// directly inside that operation's completion handler.
//
//   DirectWakeup wakeup;
//   auto share = wakeup.share();
//   socket.async_wait(wait_read, [share](auto&&...) { DirectWakeup::wake(share); });
//   co_await wakeup.wait();
//
// `Wakeup` (wakeup.hpp) resumes its waiter with a handler posted to the scheduler, and Asio's
// scheduler polls its reactor (epoll_wait with no timeout) before it runs a handler posted while
// others were queued: one more system call and one more queued handler per wake-up. Here the
// completion handler that wakes resumes the waiter on the spot, as an operation the coroutine
// awaited itself would.
//
// The suspended coroutine lives in a cell that the pending operations' handlers share (`share`)
// and that the waiter only observes: when the runtime shuts down and destroys the pending
// operations, the suspended coroutine goes with them, as it does for any operation it awaits.
// A wake-up with nobody waiting is dropped, so the waiter looks at its condition before it waits.
//
// `wake` must be the last thing its handler does: the resumed coroutine may end and take along
// whatever the handler refers to (the share it holds stays valid).
//
// Thread-safety: none; everything runs on the waiter's single-threaded executor.

#include <memory>
#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace desktop_core::ipc {

class DirectWakeup {
  using Resume = asio::async_result<asio::use_awaitable_t<>, void()>::handler_type;

 public:
  struct Cell {
    std::optional<Resume> waiter;
  };

  // A share for an operation about to start; its handler ends with wake(share).
  std::shared_ptr<Cell> share() {
    std::shared_ptr<Cell> cell = cell_.lock();
    if (!cell) {
      cell = std::make_shared<Cell>();
      cell_ = cell;
    }
    return cell;
  }

  // Resumes the coroutine waiting on `cell` inside this call; a wake with nobody waiting is
  // dropped. The caller's last statement (see above).
  static void wake(const std::shared_ptr<Cell>& cell) {
    if (cell->waiter) {
      Resume resume = std::move(*cell->waiter);
      cell->waiter.reset();
      resume();
    }
  }

  // Suspends until a holder of a share wakes it. Without a pending share it ends at once, through
  // the scheduler (nothing could wake it otherwise).
  asio::awaitable<void> wait() {
    // The initiation holds no share: the suspended coroutine's own frames must not keep its cell.
    return asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](Resume resume) {
          if (std::shared_ptr<Cell> cell = cell_.lock()) {
            cell->waiter.emplace(std::move(resume));
          } else {
            asio::post(std::move(resume));
          }
        },
        asio::use_awaitable);
  }

 private:
  std::weak_ptr<Cell> cell_;
};

}  // namespace desktop_core::ipc
