#pragma once
// The process-wide slots that hold the front end's callback tables, one per callback interface of
// operations.h. Written at the front end's first-use verification, read whenever a callback
// crosses. Thread-safe; a later registration replaces the earlier one.

#include <cstddef>
#include <string_view>

#include "autofill_interface/autofill_provider.h"

namespace autofill_provider::boundary {

// One value per callback interface, in the order of the list.
#define QV_CORE_CALLBACK_INTERFACE_VALUE(name, ...) name,
enum class CallbackInterface { QV_AUTOFILL_CALLBACK_INTERFACES(QV_CORE_CALLBACK_INTERFACE_VALUE) };
#undef QV_CORE_CALLBACK_INTERFACE_VALUE

// The interface's name, e.g. "PreparePasskeyRegistrationCallback".
std::string_view interface_name(CallbackInterface which);

void register_callback_table(CallbackInterface which, const CallbackTable& table);

// The registered table. Throws std::logic_error when none was ever registered.
CallbackTable registered_callback_table(CallbackInterface which);

}  // namespace autofill_provider::boundary
