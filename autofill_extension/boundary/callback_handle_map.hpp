#pragma once
// Keeps the front end's callback objects alive while the core holds their handles. Handles start
// at 1 and grow by one per insertion, so they are never reused; the lock is held only to insert,
// look up or remove, never while an object is called. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/mutex.hpp"

namespace autofill_extension {

template <class Object>
class CallbackHandleMap {
 public:
  // Stores `object` under the next handle and returns the handle.
  std::uint64_t insert(std::shared_ptr<Object> object) {
    platform::MutexLock lock(mutex_);
    const std::uint64_t handle = next_handle_++;
    map_.emplace(handle, std::move(object));
    return handle;
  }

  // An extra reference to the object under `handle`, or null when the handle is not in the map.
  std::shared_ptr<Object> get(std::uint64_t handle) const {
    platform::MutexLock lock(mutex_);
    auto it = map_.find(handle);
    return it == map_.end() ? nullptr : it->second;
  }

  // Drops the map's reference; false when the handle was not in the map. The object itself is
  // destroyed outside the lock if this was its last reference.
  bool remove(std::uint64_t handle) {
    std::shared_ptr<Object> removed;
    {
      platform::MutexLock lock(mutex_);
      auto it = map_.find(handle);
      if (it == map_.end()) {
        return false;
      }
      removed = std::move(it->second);
      map_.erase(it);
    }
    return true;
  }

  std::size_t size() const {
    platform::MutexLock lock(mutex_);
    return map_.size();
  }

 private:
  mutable platform::Mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Object>> map_ GUARDED_BY(mutex_);
  std::uint64_t next_handle_ GUARDED_BY(mutex_) = 1;
};

}  // namespace autofill_extension
