/*
 * Keeps one optional callback table per interface in a single array behind one mutex. Registration
 * stores a copy, and lookup hands a copy back, so callers never hold a reference into the guarded
 * array.
 */
#include "autofill_provider/boundary/callback_table_slots.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "autofill_interface/description.hpp"
#include "platform/mutex.hpp"

namespace autofill_provider::boundary {

namespace {

#define QV_CORE_CALLBACK_INTERFACE_NAME(name, ...) description::callback_interfaces::name::kName,
// Built from the same macro list as CallbackInterface, so an enumerator's value is also the index
// of its name and its slot.
constexpr std::array kInterfaceNames = {
    QV_AUTOFILL_CALLBACK_INTERFACES(QV_CORE_CALLBACK_INTERFACE_NAME)};
#undef QV_CORE_CALLBACK_INTERFACE_NAME

struct Slots {
  platform::Mutex mutex;
  std::array<std::optional<CallbackTable>, kInterfaceNames.size()> tables GUARDED_BY(mutex);

  // The returned reference may be used only while the mutex is held.
  std::optional<CallbackTable>& slot(CallbackInterface which) REQUIRES(mutex) {
    return tables[static_cast<std::size_t>(which)];
  }
};

Slots& slots() {
  static Slots instance;  // the process-wide slots; never destroyed before the last callback
  return instance;
}

}  // namespace

std::string_view interface_name(CallbackInterface which) {
  return kInterfaceNames[static_cast<std::size_t>(which)];
}

void register_callback_table(CallbackInterface which, const CallbackTable& table) {
  Slots& s = slots();
  platform::MutexLock lock(s.mutex);
  s.slot(which) = table;
}

CallbackTable registered_callback_table(CallbackInterface which) {
  Slots& s = slots();
  platform::MutexLock lock(s.mutex);
  // A slot stays empty until its first registration.
  if (!s.slot(which)) {
    throw std::logic_error("no callback table registered for " +
                           std::string(interface_name(which)));
  }
  // Copied out under the lock, so the table's functions are called without holding the mutex.
  return *s.slot(which);
}

}  // namespace autofill_provider::boundary
