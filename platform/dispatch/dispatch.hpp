#pragma once
// Dispatch: the main queue, with deferred and cancellable work items. The main queue is served by
// the main run loop in every mode, so its work runs on the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/export.hpp"
#include "platform/foundation/clock.hpp"
#include "platform/mutex.hpp"

namespace platform {

// DispatchTime: a point of the main run loop's clock.
struct PLATFORM_EXPORT DispatchTime {
  // The main run loop's clock now.
  static MonotonicTime now();
};

// DispatchWorkItem: a block that runs at most once, and never once cancelled.
//
// Thread-safety: every method may be called from any thread. Cancelling an item whose block is
// running lets that run finish. Cancelling releases the block and takes the item off the main
// queue's deferred work at once, so that a long time-out cancelled early costs nothing until its
// deadline.
class PLATFORM_EXPORT DispatchWorkItem {
 public:
  explicit DispatchWorkItem(std::function<void()> block);

  // Runs the block unless the item was cancelled or has already run.
  void perform();
  // From now on the block never starts; the block is released, and so is every deferred
  // performance of the item the main queue holds. REQUIRES: the caller holds the item (the
  // queue's hold may be the last but one).
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }

 private:
  friend class DispatchQueue;
  // The main run loop's id of a deferred performance of this item; cancelled at once when the
  // item is. Returns false when the item was cancelled already (the caller cancels `id`).
  bool deferred(std::uint64_t id);

  platform::Mutex mutex_;
  std::function<void()> block_ GUARDED_BY(mutex_);
  // Performances the main run loop may still hold.
  std::vector<std::uint64_t> deferred_ GUARDED_BY(mutex_);
  std::atomic<bool> cancelled_{false};
  bool started_ GUARDED_BY(mutex_) = false;
};

// DispatchQueue.main.
class PLATFORM_EXPORT DispatchQueue {
 public:
  static DispatchQueue& main();

  // Runs `block` on the main thread. Thread-safe.
  void async(std::function<void()> block);
  // asyncAfter(deadline:execute:): performs `item` on the main thread once the main run loop's
  // clock reaches `deadline`. The queue keeps the item until then. Thread-safe.
  void asyncAfter(MonotonicTime deadline, std::shared_ptr<DispatchWorkItem> item);
  void asyncAfter(MonotonicTime deadline, std::function<void()> block);

 private:
  DispatchQueue() = default;
};

}  // namespace platform
