/*
 * Suspends a flow on a main run loop deadline and resumes it once. The deadline, an interruption
 * and the awaiter's destructor share one Pending, whose finished flag settles which of them comes
 * first.
 */
#include <utility>

#include "platform/concurrency/internal/flow_state.hpp"
#include "platform/concurrency/task.hpp"
#include "platform/foundation/run_loop.hpp"

namespace platform {

void SleepAwaiter::Pending::finish() {
  if (finished)
    return;
  finished = true;
  // Cleared before resuming, because the flow may start another sleep at once and register it
  // here. The finished flag is set earlier so that the awaiter's destructor leaves the deadline
  // alone.
  if (flow)
    flow->sleep.reset();
  awaiter.resume();
}

bool SleepAwaiter::suspend(std::coroutine_handle<> awaiter,
                           const std::shared_ptr<task_detail::FlowState>& flow) {
  if (flow && flow->cancelled)
    return false;
  RunLoop& loop = RunLoop::main();
  pending_ = std::make_shared<Pending>();
  pending_->awaiter = awaiter;
  pending_->flow = flow;
  // Sleeps go on in every mode, as the flows' main-thread work does.
  pending_->deadline = loop.performAt(loop.now() + duration_, RunLoopMode::Common,
                                      [pending = std::weak_ptr<Pending>(pending_)] {
                                        if (auto alive = pending.lock())
                                          alive->finish();
                                      });
  if (flow)
    flow->sleep = pending_;
  return true;
}

SleepAwaiter::~SleepAwaiter() {
  // A frame destroyed while it sleeps takes its deadline with it.
  if (!pending_ || pending_->finished)
    return;
  pending_->finished = true;
  RunLoop::main().cancel(pending_->deadline);
}

namespace task_detail {

void interruptSleep(FlowState& flow) {
  const auto pending = flow.sleep.lock();
  if (!pending || pending->finished)
    return;
  RunLoop& loop = RunLoop::main();
  loop.cancel(pending->deadline);
  // Posted, not run here: cancelAll is iterating over its flows, and a flow that ended inline
  // would erase itself from that map.
  loop.perform([weak = std::weak_ptr<SleepAwaiter::Pending>(pending)] {
    if (auto alive = weak.lock())
      alive->finish();
  });
}

}  // namespace task_detail

}  // namespace platform
