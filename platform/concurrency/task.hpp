#pragma once
// Asynchronous flows on the main thread: a C++20 coroutine type in the manner of the platform's
// `Task { }` on the main actor.
//
//   Task<int> answer();                  // a coroutine: co_await sleep(...), co_await other flows
//   TaskScope flows;                     // owns the flows it starts
//   flows.spawn(run());                  // starts on the main run loop; returns at once
//
// A Task is lazy: it starts when it is awaited (and then runs inline, resuming its awaiter when it
// ends) or when a TaskScope spawns it. Every flow runs and resumes on the main thread only.
// Cancellation belongs to a spawned flow and everything it awaits: a cancelled flow goes on, but
// each sleep in it ends at once (an interrupted sleep counts as elapsed, as `try? await
// Task.sleep` does). An exception escaping a flow is a programming fault: std::terminate.
//
// Lifetime: a TaskScope destroys the flows it owns when it is destroyed, without resuming them.
// What they await is released with them: a pending sleep's deadline is removed and a completion
// handler that is called later finds its flow gone and does nothing. So a flow may hold a raw
// pointer to the object that owns its scope.

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/export.hpp"

namespace platform {

namespace task_detail {
// The cancellation state and the liveness of one spawned flow, shared with what it awaits.
struct FlowState;
// Shared part of every Task's promise: the awaiting coroutine and the flow it belongs to.
struct PLATFORM_EXPORT PromiseBase {
  std::coroutine_handle<> continuation;
  std::shared_ptr<FlowState> flow;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept {
      auto next = done.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept;
};
}  // namespace task_detail

template <class T = void>
class [[nodiscard]] Task;

namespace task_detail {
template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T take() { return std::move(*value); }
};
template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() noexcept {}
};
}  // namespace task_detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { reset(); }

  // Awaiting starts the task in the awaiter's flow and resumes the awaiter with its result.
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiter) noexcept {
    handle_.promise().continuation = awaiter;
    handle_.promise().flow = awaiter.promise().flow;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

  // For TaskScope: gives up the frame.
  Handle release() noexcept { return std::exchange(handle_, {}); }

 private:
  friend struct task_detail::Promise<T>;
  explicit Task(Handle handle) noexcept : handle_(handle) {}
  void reset() noexcept {
    if (handle_)
      handle_.destroy();
    handle_ = {};
  }

  Handle handle_;
};

namespace task_detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace task_detail

// Owns the flows it spawns. Main thread only.
class PLATFORM_EXPORT TaskScope {
 public:
  TaskScope();
  // Destroys every unfinished flow without resuming it (see the lifetime note above).
  // REQUIRES: not called from inside one of its own flows, which would destroy a running frame.
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  // Starts `flow` on the main run loop's next turn; returns at once. A finished flow's frame is
  // released at once.
  void spawn(Task<void> flow);
  // Cancels every flow spawned so far (see cancellation above).
  void cancelAll();
  // Flows spawned and not yet finished.
  std::size_t active() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Awaitable: suspends the flow for `duration` of the main run loop's clock, without blocking the
// loop. Ends at once when the flow is or becomes cancelled.
class PLATFORM_EXPORT SleepAwaiter {
 public:
  explicit SleepAwaiter(std::chrono::nanoseconds duration) : duration_(duration) {}
  ~SleepAwaiter();
  SleepAwaiter(const SleepAwaiter&) = delete;
  SleepAwaiter& operator=(const SleepAwaiter&) = delete;

  bool await_ready() const noexcept { return duration_.count() <= 0; }
  // Does not suspend a flow that is already cancelled.
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiter) {
    return suspend(awaiter, awaiter.promise().flow);
  }
  void await_resume() noexcept {}

  struct Pending;

 private:
  bool suspend(std::coroutine_handle<> awaiter,
               const std::shared_ptr<task_detail::FlowState>& flow);

  std::chrono::nanoseconds duration_;
  std::shared_ptr<Pending> pending_;
};

inline SleepAwaiter sleep(std::chrono::nanoseconds duration) {
  return SleepAwaiter(duration);
}

// Awaitable: calls `start` at once with a `resume` function, and suspends the flow until `resume`
// is called with the value. `resume` may be called from any thread, at most once (later calls
// are ignored); the flow resumes on the main thread. If the flow is gone by then, nothing happens.
template <class T>
class CompletionAwaiter {
 public:
  using Resume = std::function<void(T)>;
  explicit CompletionAwaiter(std::function<void(Resume)> start) : start_(std::move(start)) {}
  // A frame destroyed while it waits makes a later `resume` do nothing.
  ~CompletionAwaiter();
  CompletionAwaiter(const CompletionAwaiter&) = delete;
  CompletionAwaiter& operator=(const CompletionAwaiter&) = delete;

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> awaiter);
  T await_resume() { return std::move(*slot_->value); }

 private:
  struct Slot;
  std::function<void(Resume)> start_;
  std::shared_ptr<Slot> slot_;
};

template <class T>
CompletionAwaiter<T> withCompletion(std::function<void(std::function<void(T)>)> start) {
  return CompletionAwaiter<T>(std::move(start));
}

}  // namespace platform

#include "platform/concurrency/completion_awaiter_impl.hpp"
