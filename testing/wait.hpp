#pragma once
// Waiting for an event with a limit. Tests never sleep for a fixed time: a thread that produces
// something pushes it into an Inbox or raises a Signal, and the test thread waits for that, for
// at most a generous limit; a limit that runs out fails the test rather than hanging it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace test_support {

// The limit of every wait: generous, since it only runs out when something is broken.
inline constexpr std::chrono::seconds kLimit{10};

// A thread-safe queue that the test thread waits on with a limit; `close` marks the end.
template <class T>
class Inbox {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // The next item, or nullopt after the end or the limit.
  std::optional<T> next(std::chrono::milliseconds limit = kLimit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) {
      return std::nullopt;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // True once closed (within the limit).
  bool wait_closed(std::chrono::milliseconds limit = kLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_; });
  }
  std::vector<T> remaining() {
    std::lock_guard lock(mutex_);
    return {items_.begin(), items_.end()};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A one-shot signal that another thread can wait for.
class Signal {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // True once raised (within the limit).
  bool wait(std::chrono::milliseconds limit = kLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return raised_; });
  }
  bool raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// Checks `condition` until it holds; false when the limit runs out first. Only for a state that
// no event announces (another process's state, a file another process writes, a status the code
// under test keeps without notifying anyone); where something is captured or delivered, wait for
// that instead.
template <class Condition>
bool poll_until(Condition condition, std::chrono::milliseconds limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
