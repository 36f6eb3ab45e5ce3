#include "autofill_provider/callback_registry.hpp"

#include "platform/mutex.hpp"

namespace autofill_provider {

void CallbackRegistry::insert(std::uint32_t sequence_number, Callback callback) {
  if (mutex_.poisoned()) {
    throw PoisonedLock(kRequestPathPoisoned);
  }
  Arrival arrival{sequence_number, Entry{std::move(callback), Clock::now()}};
  platform::MutexLock lock(arrivals_mutex_);
  arrivals_.push_back(std::move(arrival));
}

void CallbackRegistry::file_arrivals_locked() {
  {
    platform::MutexLock lock(arrivals_mutex_);
    filing_.swap(arrivals_);
  }
  for (auto& arrival : filing_) {
    // After the counter wraps a number can still be waiting; the newer request takes it over and
    // the older callback is released, uncalled, here under the lock.
    entries_.insert_or_assign(arrival.sequence_number, std::move(arrival.entry));
  }
  filing_.clear();
}

std::size_t CallbackRegistry::size() {
  return mutex_.run_locked(kRequestPathPoisoned, [&] {
    mutex_.assert_held();
    file_arrivals_locked();
    return entries_.size();
  });
}

}  // namespace autofill_provider
