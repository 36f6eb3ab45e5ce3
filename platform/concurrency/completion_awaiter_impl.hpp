#pragma once
// The template part of CompletionAwaiter (task.hpp). Included by task.hpp only.

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "platform/concurrency/task.hpp"
#include "platform/foundation/run_loop.hpp"

namespace platform {

// Shared by the awaiter (in the waiting frame) and every copy of its `resume` function, which may
// outlive the frame.
template <class T>
struct CompletionAwaiter<T>::Slot {
  std::coroutine_handle<> awaiter;
  // Written by the one `resume` call that counts, before it posts the resumption; read on the
  // main thread after it, so the run loop's queue orders the two.
  std::optional<T> value;
  std::atomic<bool> called{false};
  // Main thread only: false once the waiting frame is gone.
  bool waiting = true;
};

template <class T>
CompletionAwaiter<T>::~CompletionAwaiter() {
  if (slot_)
    slot_->waiting = false;
}

template <class T>
template <class P>
void CompletionAwaiter<T>::await_suspend(std::coroutine_handle<P> awaiter) {
  slot_ = std::make_shared<Slot>();
  slot_->awaiter = awaiter;
  auto start = std::move(start_);
  start([slot = slot_](T result) {
    if (slot->called.exchange(true))
      return;
    slot->value.emplace(std::move(result));
    RunLoop::main().perform([slot] {
      if (slot->waiting)
        slot->awaiter.resume();
    });
  });
}

}  // namespace platform
