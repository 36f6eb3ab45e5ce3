#pragma once
// What a spawned flow shares with the sleeps it waits in. Main thread only. Not part of the
// platform's interface.

#include <coroutine>
#include <memory>

#include "platform/concurrency/task.hpp"
#include "platform/foundation/run_loop.hpp"

namespace platform {

namespace task_detail {

struct FlowState {
  bool cancelled = false;
  // The sleep the flow waits in, if any; cancelling the flow ends it early.
  std::weak_ptr<SleepAwaiter::Pending> sleep;
};

// Ends the flow's current sleep on the loop's next turn, as if it had elapsed.
void interruptSleep(FlowState& flow);

}  // namespace task_detail

// One suspended sleep. Owned by its SleepAwaiter, which lives in the sleeping frame; the loop's
// deadline and an interruption refer to it weakly, so a destroyed frame is never resumed.
struct SleepAwaiter::Pending {
  std::coroutine_handle<> awaiter;
  std::shared_ptr<task_detail::FlowState> flow;
  RunLoop::DeadlineId deadline = 0;
  bool finished = false;

  // Resumes the awaiter unless it was resumed or abandoned already.
  void finish();
};

}  // namespace platform
