#include "platform/dispatch/dispatch.hpp"

#include <utility>

#include "platform/foundation/run_loop.hpp"
#include "platform/mutex.hpp"

namespace platform {

MonotonicTime DispatchTime::now() {
  return RunLoop::main().now();
}

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}

void DispatchWorkItem::perform() {
  std::function<void()> block;
  {
    platform::MutexLock lock(mutex_);
    if (started_ || cancelled_.load())
      return;
    started_ = true;
    block = std::move(block_);
  }
  // Runs unlocked, so that the block may cancel its own item and a concurrent cancel does not
  // wait for it; what the block holds is released when it returns.
  if (block)
    block();
}

void DispatchWorkItem::cancel() {
  std::function<void()> released;  // destroyed unlocked: its captures may cancel or queue work
  std::vector<std::uint64_t> deferred;
  {
    platform::MutexLock lock(mutex_);
    cancelled_.store(true);
    released = std::move(block_);
    deferred.swap(deferred_);
  }
  for (const std::uint64_t id : deferred) {
    RunLoop::main().cancel(id);  // false for one that has run already
  }
}

bool DispatchWorkItem::deferred(std::uint64_t id) {
  platform::MutexLock lock(mutex_);
  if (cancelled_.load()) {
    return false;
  }
  deferred_.push_back(id);  // one per time the item was queued: a handful at most
  return true;
}

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue queue;
  return queue;
}

void DispatchQueue::async(std::function<void()> block) {
  RunLoop::main().perform(std::move(block));
}

void DispatchQueue::asyncAfter(MonotonicTime deadline, std::shared_ptr<DispatchWorkItem> item) {
  if (!item)
    return;
  const std::shared_ptr<DispatchWorkItem> held = item;  // the performance may run and go first
  const auto id = RunLoop::main().performAt(deadline, RunLoopMode::Common,
                                            [item = std::move(item)] { item->perform(); });
  if (!held->deferred(id)) {
    RunLoop::main().cancel(id);
  }
}

void DispatchQueue::asyncAfter(MonotonicTime deadline, std::function<void()> block) {
  RunLoop::main().performAt(deadline, RunLoopMode::Common, std::move(block));
}

}  // namespace platform
