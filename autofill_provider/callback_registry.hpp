#pragma once
// The provider client's map from sequence number to the callback that waits for that answer.
//
// Shared by the client (which inserts on the requesting threads) and its worker (which removes
// and calls on answers). Callbacks run with the registry locked; a callback that throws leaves
// the registry poisoned, and every later lock attempt throws PoisonedLock with the message of the
// side that attempts it (kRequestPathPoisoned or kWorkerPoisoned).
//
// An insert never waits for a callback: it queues the entry under a lock of its own, which is
// held only to queue or to hand the queue over, and the next removal files the queued entries
// into the map first. A thread woken by a callback (its answer) that sends its next request at
// once would otherwise run into the lock the callback still holds, costing two more thread
// switches per round trip on one CPU.
//
// Thread-safety: every member may be called from any thread. A callback run under the lock must
// not call back into the registry.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "autofill_provider/callback.hpp"
#include "autofill_provider/poisoning_mutex.hpp"
#include "platform/mutex.hpp"

namespace autofill_provider {

inline constexpr std::string_view kRequestPathPoisoned =
    "response callbacks queue mutex should not be poisoned";
inline constexpr std::string_view kWorkerPoisoned = "not poisoned";

class CallbackRegistry {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Callback callback;
    Clock::time_point created;  // for the elapsed-time log record only
  };

  // Stores `callback` under `sequence_number`, stamped with the current monotonic time. A
  // callback already stored under that number is released without being called (by the next
  // take or size). Throws PoisonedLock(kRequestPathPoisoned) if the registry is poisoned.
  void insert(std::uint32_t sequence_number, Callback callback);

  // Removes the entry for `sequence_number` and runs `fn(std::optional<Entry>&)` with the lock
  // held (nullopt when there was no entry); the entry is released before the lock is. Throws
  // PoisonedLock(poisoned_message) if the registry is poisoned; if `fn` throws, the registry is
  // poisoned and the exception goes on.
  template <class Fn>
  void take(std::uint32_t sequence_number, std::string_view poisoned_message, Fn&& fn) {
    mutex_.run_locked(poisoned_message, [&] {
      mutex_.assert_held();
      file_arrivals_locked();
      std::optional<Entry> entry;
      if (auto found = entries_.find(sequence_number); found != entries_.end()) {
        entry.emplace(std::move(found->second));
        entries_.erase(found);
      }
      std::forward<Fn>(fn)(entry);
    });
  }

  std::size_t size();

 private:
  struct Arrival {
    std::uint32_t sequence_number;
    Entry entry;
  };

  // REQUIRES: mutex_ held. Moves the queued entries into the map, in the order they came.
  void file_arrivals_locked() REQUIRES(mutex_);

  PoisoningMutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_ GUARDED_BY(mutex_);
  std::vector<Arrival> filing_ GUARDED_BY(mutex_);  // empty between takes
  platform::Mutex arrivals_mutex_;
  std::vector<Arrival> arrivals_ GUARDED_BY(arrivals_mutex_);
};

}  // namespace autofill_provider
