#include "autofill_provider/callback_registry.hpp"

namespace autofill_provider {

void CallbackRegistry::insert(std::uint32_t sequence_number, Callback callback) {
  mutex_.run_locked(kRequestPathPoisoned, [&] {
    // After the counter wraps a number can still be waiting; the newer request takes it over and
    // the older callback is released, uncalled, here under the lock.
    entries_.insert_or_assign(sequence_number, Entry{std::move(callback), Clock::now()});
  });
}

std::size_t CallbackRegistry::size() const {
  return mutex_.run_locked(kRequestPathPoisoned, [&] { return entries_.size(); });
}

}  // namespace autofill_provider
