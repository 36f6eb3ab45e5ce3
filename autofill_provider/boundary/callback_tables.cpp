/*
 * Stores a copy of the callback table for each of two interfaces under one mutex. Registering
 * overwrites the slot; looking up copies it out, so callers use the table without holding the
 * lock.
 */
#include "autofill_provider/boundary/callback_tables.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace autofill_provider::boundary {

namespace {

struct Slots {
  std::mutex mutex;
  std::optional<CallbackTable> registration;  // guarded by mutex
  std::optional<CallbackTable> assertion;     // guarded by mutex

  // Call with the mutex held, and keep the reference no longer than the lock. Any value other than
  // Registration selects the assertion slot, so a third interface needs its own branch here and in
  // interface_name.
  std::optional<CallbackTable>& slot(CallbackInterface which) {
    return which == CallbackInterface::Registration ? registration : assertion;
  }
};

Slots& slots() {
  static Slots instance;  // the process-wide slots; never destroyed before the last callback
  return instance;
}

}  // namespace

std::string_view interface_name(CallbackInterface which) {
  return which == CallbackInterface::Registration ? "PreparePasskeyRegistrationCallback"
                                                  : "PreparePasskeyAssertionCallback";
}

void register_callback_table(CallbackInterface which, const CallbackTable& table) {
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  s.slot(which) = table;
}

CallbackTable registered_callback_table(CallbackInterface which) {
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  if (!s.slot(which)) {
    throw std::logic_error("no callback table registered for " +
                           std::string(interface_name(which)));
  }
  return *s.slot(which);
}

}  // namespace autofill_provider::boundary
