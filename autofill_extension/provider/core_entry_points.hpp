#pragma once
// The core's exported functions as the front end reaches them: a table of function pointers whose
// default entries are the real exports of libautofill_provider.so. Tests swap in a table that
// answers differently (another interface version, a bad status) without building a second core.

#include <cstdint>

#include "autofill_interface/autofill_provider.h"

namespace autofill_extension {

struct CoreEntryPoints {
  using Fingerprint = uint16_t (*)();

  QvAutofillClient* (*client_clone)(QvAutofillClient*, CallStatus*);
  void (*client_free)(QvAutofillClient*, CallStatus*);
  CoreBuffer (*buffer_from_bytes)(int32_t, const uint8_t*, CallStatus*);
  void (*buffer_free)(CoreBuffer, CallStatus*);
  uint32_t (*interface_version)();

  Fingerprint fingerprint_initialize_logging;
  Fingerprint fingerprint_cancel_request;
  Fingerprint fingerprint_get_connection_status;
  Fingerprint fingerprint_prepare_passkey_assertion;
  Fingerprint fingerprint_prepare_passkey_assertion_without_user_interface;
  Fingerprint fingerprint_prepare_passkey_registration;
  Fingerprint fingerprint_send_native_status;
  Fingerprint fingerprint_assertion_on_complete;
  Fingerprint fingerprint_assertion_on_error;
  Fingerprint fingerprint_registration_on_complete;
  Fingerprint fingerprint_registration_on_error;
  Fingerprint fingerprint_connect;

  void (*register_assertion_callback_table)(const CallbackTable*);
  void (*register_registration_callback_table)(const CallbackTable*);

  void (*initialize_logging)(CallStatus*);
  QvAutofillClient* (*connect)(CallStatus*);
  CoreBuffer (*get_connection_status)(QvAutofillClient*, CallStatus*);
  void (*prepare_passkey_registration)(QvAutofillClient*, CoreBuffer, uint64_t, CallStatus*);
  void (*prepare_passkey_assertion)(QvAutofillClient*, CoreBuffer, uint64_t, CallStatus*);
  void (*prepare_passkey_assertion_without_user_interface)(QvAutofillClient*, CoreBuffer, uint64_t,
                                                           CallStatus*);
  void (*cancel_request)(QvAutofillClient*, CoreBuffer, CallStatus*);
  void (*send_native_status)(QvAutofillClient*, CoreBuffer, CoreBuffer, CallStatus*);

  // The real exports of the core library.
  static CoreEntryPoints exported();
};

// The table every front-end call goes through; the exported one unless replaced.
const CoreEntryPoints& core_entry_points();

// Test seam: replaces the table. Call before the first call into the core, from one thread.
void use_core_entry_points(const CoreEntryPoints& table);

}  // namespace autofill_extension
