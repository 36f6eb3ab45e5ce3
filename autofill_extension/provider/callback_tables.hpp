#pragma once
// The front end's side of the callback tables: the process-wide handle map of each callback
// interface (created on first use) and the table of functions through which the core reaches the
// objects in it. The functions never throw; a fault goes back to the core as code 2 with a text
// naming it, and the core then faults on the delivering thread.

#include "autofill_extension/provider/callback_handle_map.hpp"
#include "autofill_extension/provider/callback_protocols.hpp"
#include "autofill_interface/autofill_provider.h"

namespace autofill_extension {

CallbackHandleMap<PreparePasskeyRegistrationCallbackProtocol>& registrationCallbackHandles();
CallbackHandleMap<PreparePasskeyAssertionCallbackProtocol>& assertionCallbackHandles();

// The tables registered with the core at first use. `free` of a handle that is not in the map
// writes one line to standard output and changes nothing.
const CallbackTable& registrationCallbackTable();
const CallbackTable& assertionCallbackTable();

}  // namespace autofill_extension
