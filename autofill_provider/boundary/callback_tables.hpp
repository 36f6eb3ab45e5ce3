#pragma once
// The process-wide slots that hold the front end's callback tables, one per callback interface.
// Written at the front end's first-use verification, read whenever a callback crosses.
// Thread-safe; a later registration replaces the earlier one.

#include <string_view>

#include "autofill_interface/autofill_provider.h"

namespace autofill_provider::boundary {

enum class CallbackInterface { Registration, Assertion };

std::string_view interface_name(CallbackInterface which);

void register_callback_table(CallbackInterface which, const CallbackTable& table);

// The registered table. Throws std::logic_error when none was ever registered.
CallbackTable registered_callback_table(CallbackInterface which);

}  // namespace autofill_provider::boundary
