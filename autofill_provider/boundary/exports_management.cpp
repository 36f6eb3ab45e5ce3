// Management entry points: client references, buffers, the interface version and fingerprints, and
// the callback table registrations.

#include <limits>
#include <stdexcept>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/description.hpp"
#include "autofill_provider/boundary/callback_tables.hpp"
#include "autofill_provider/boundary/client_handle.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_point.hpp"

namespace b = autofill_provider::boundary;
namespace d = autofill_provider::description;

extern "C" {

QvAutofillClient* qv_autofill_client_clone(QvAutofillClient* client, CallStatus* status) {
  return b::run_entry_point("clone", status, [&] { return b::clone_client_handle(client); });
}

void qv_autofill_client_free(QvAutofillClient* client, CallStatus* status) {
  b::run_entry_point("free", status, [&] { b::release_client_handle(client); });
}

CoreBuffer qv_autofill_buffer_from_bytes(int32_t length, const uint8_t* data, CallStatus* status) {
  return b::run_entry_point("buffer_from_bytes", status, [&] {
    if (length < 0 || (length > 0 && data == nullptr)) {
      throw std::invalid_argument("buffer_from_bytes: invalid byte count or null data");
    }
    return b::make_buffer({data, static_cast<std::size_t>(length)});
  });
}

void qv_autofill_buffer_free(CoreBuffer buffer, CallStatus* status) {
  b::run_entry_point("buffer_free", status, [&] { b::release_buffer(buffer); });
}

uint32_t qv_autofill_interface_version(void) {
  return d::kInterfaceVersion;
}

uint16_t qv_autofill_fingerprint_connect(void) {
  return d::kConnect;
}
uint16_t qv_autofill_fingerprint_initialize_logging(void) {
  return d::kInitializeLogging;
}
uint16_t qv_autofill_fingerprint_get_connection_status(void) {
  return d::kGetConnectionStatus;
}
uint16_t qv_autofill_fingerprint_prepare_passkey_registration(void) {
  return d::kPreparePasskeyRegistration;
}
uint16_t qv_autofill_fingerprint_prepare_passkey_assertion(void) {
  return d::kPreparePasskeyAssertion;
}
uint16_t qv_autofill_fingerprint_prepare_passkey_assertion_without_user_interface(void) {
  return d::kPreparePasskeyAssertionWithoutUserInterface;
}
uint16_t qv_autofill_fingerprint_cancel_request(void) {
  return d::kCancelRequest;
}
uint16_t qv_autofill_fingerprint_send_native_status(void) {
  return d::kSendNativeStatus;
}
uint16_t qv_autofill_fingerprint_registration_on_complete(void) {
  return d::kRegistrationOnComplete;
}
uint16_t qv_autofill_fingerprint_registration_on_error(void) {
  return d::kRegistrationOnError;
}
uint16_t qv_autofill_fingerprint_assertion_on_complete(void) {
  return d::kAssertionOnComplete;
}
uint16_t qv_autofill_fingerprint_assertion_on_error(void) {
  return d::kAssertionOnError;
}

void qv_autofill_register_registration_callback_table(const CallbackTable* table) {
  b::register_callback_table(b::CallbackInterface::Registration, *table);
}

void qv_autofill_register_assertion_callback_table(const CallbackTable* table) {
  b::register_callback_table(b::CallbackInterface::Assertion, *table);
}

}  // extern "C"
