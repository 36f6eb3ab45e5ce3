#pragma once
// The front end's serving of the callback tables: the process-wide handle map of each callback
// interface (created on first use) and the table of functions through which the core reaches the
// objects in it. The functions never throw; a fault goes back to the core as code 2 with a text
// naming it, and the core then faults on the delivering thread.

#include "autofill_extension/boundary/callback_handle_map.hpp"
#include "autofill_extension/boundary/callback_protocols.hpp"
#include "autofill_interface/autofill_provider.h"

namespace autofill_extension {

// Per callback interface of operations.h, e.g. for `registration`:
//   CallbackHandleMap<PreparePasskeyRegistrationCallbackProtocol>& registrationCallbackHandles();
//   const CallbackTable& registrationCallbackTable();
// The tables are registered with the core at first use. `free` of a handle that is not in the
// map writes one line to standard output and changes nothing.
#define QV_FRONT_END_CALLBACK_SERVER(name, Interface, Response)    \
  CallbackHandleMap<Interface##Protocol>& name##CallbackHandles(); \
  const CallbackTable& name##CallbackTable();
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_CALLBACK_SERVER)
#undef QV_FRONT_END_CALLBACK_SERVER

// The handle map of the protocol `Protocol`.
template <class Protocol>
CallbackHandleMap<Protocol>& callbackHandles();
#define QV_FRONT_END_CALLBACK_HANDLES(name, Interface, Response)                          \
  template <>                                                                             \
  inline CallbackHandleMap<Interface##Protocol>& callbackHandles<Interface##Protocol>() { \
    return name##CallbackHandles();                                                       \
  }
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_CALLBACK_HANDLES)
#undef QV_FRONT_END_CALLBACK_HANDLES

}  // namespace autofill_extension
