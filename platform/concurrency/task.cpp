#include "platform/concurrency/task.hpp"

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "platform/concurrency/internal/flow_state.hpp"
#include "platform/foundation/run_loop.hpp"

namespace platform {

namespace task_detail {

void PromiseBase::unhandled_exception() noexcept {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  std::fprintf(stderr, "platform: exception escaped an asynchronous flow: %s\n", what.c_str());
  std::fflush(stderr);
  std::terminate();
}

}  // namespace task_detail

namespace {

// The outermost frame of a spawned flow: starts the flow's Task, and when it ends, leaves the
// scope and frees itself and the Task's frame. Destroying it while the flow is suspended destroys
// the whole chain of frames beneath it.
struct Driver {
  struct promise_type {
    Driver get_return_object() noexcept {
      return Driver{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    // Runs at once up to its first suspension, so that it owns the root frame from the start.
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

using RootHandle = Task<void>::Handle;

// Owns the spawned Task's frame for the driver.
class RootFrame {
 public:
  explicit RootFrame(RootHandle handle) : handle_(handle) {}
  ~RootFrame() { handle_.destroy(); }
  RootFrame(const RootFrame&) = delete;
  RootFrame& operator=(const RootFrame&) = delete;

 private:
  RootHandle handle_;
};

struct StartRoot {
  RootHandle root;
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> driver) noexcept {
    root.promise().continuation = driver;
    return root;
  }
  void await_resume() const noexcept {}
};

}  // namespace

struct TaskScope::State {
  struct Flow {
    std::coroutine_handle<> driver;
    std::shared_ptr<task_detail::FlowState> state;
  };
  std::map<std::uint64_t, Flow> flows;
  std::uint64_t next_id = 0;

  void finished(std::uint64_t id) { flows.erase(id); }
};

namespace {

// The root handle is a plain value: g++ 12 mishandles class temporaries passed into coroutines.
Driver drive(RootHandle root, std::weak_ptr<TaskScope::State> scope, std::uint64_t id) {
  RootFrame frame(root);
  co_await std::suspend_always{};  // resumed by the loop's next turn
  co_await StartRoot{root};
  if (auto alive = scope.lock())
    alive->finished(id);
}

}  // namespace

TaskScope::TaskScope() : state_(std::make_shared<State>()) {}

TaskScope::~TaskScope() {
  // Taken out first: destroying frames runs destructors that may reach this scope, even spawn.
  while (!state_->flows.empty()) {
    auto flows = std::exchange(state_->flows, {});
    for (auto& [id, flow] : flows)
      flow.driver.destroy();
  }
}

void TaskScope::spawn(Task<void> flow) {
  const RootHandle root = flow.release();
  if (!root)
    return;
  auto state = std::make_shared<task_detail::FlowState>();
  root.promise().flow = state;
  const std::uint64_t id = state_->next_id++;
  const Driver driver = drive(root, state_, id);
  state_->flows.emplace(id, State::Flow{driver.handle, std::move(state)});
  RunLoop::main().perform([scope = std::weak_ptr<State>(state_), id] {
    const auto alive = scope.lock();
    if (!alive)
      return;
    const auto found = alive->flows.find(id);
    if (found != alive->flows.end())
      found->second.driver.resume();
  });
}

void TaskScope::cancelAll() {
  for (auto& [id, flow] : state_->flows) {
    flow.state->cancelled = true;
    task_detail::interruptSleep(*flow.state);
  }
}

std::size_t TaskScope::active() const {
  return state_->flows.size();
}

}  // namespace platform
