// Management entry points: client references, buffers and the interface version; and, one per
// entry of operations.h, the fingerprints and the callback table registrations.

#include <limits>
#include <stdexcept>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/description.hpp"
#include "autofill_provider/boundary/callback_table_slots.hpp"
#include "autofill_provider/boundary/client_handle.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_point.hpp"

namespace b = autofill_provider::boundary;
namespace d = autofill_provider::description;

extern "C" {

// A null client makes clone_client_handle throw; the status then gets code 2 and the caller
// receives a null pointer, the zero value of the result type.
QvAutofillClient* qv_autofill_client_clone(QvAutofillClient* client, CallStatus* status) {
  return b::run_entry_point("clone", status, [&] { return b::clone_client_handle(client); });
}

// Dropping the last reference releases the client, so this call can run the client's destructor
// and wait there for its worker thread to end.
void qv_autofill_client_free(QvAutofillClient* client, CallStatus* status) {
  b::run_entry_point("free", status, [&] { b::release_client_handle(client); });
}

CoreBuffer qv_autofill_buffer_from_bytes(int32_t length, const uint8_t* data, CallStatus* status) {
  return b::run_entry_point("buffer_from_bytes", status, [&] {
    // The sign is tested before the cast below, which would turn -1 into the largest std::size_t.
    // Null data is accepted with length 0 and gives the all-zero buffer.
    if (length < 0 || (length > 0 && data == nullptr)) {
      throw std::invalid_argument("buffer_from_bytes: invalid byte count or null data");
    }
    return b::make_buffer({data, static_cast<std::size_t>(length)});
  });
}

// Only the data pointer decides what is freed, so an all-zero buffer is a no-op. The struct
// arrives by value: the caller's own copy keeps its old pointer and must not be freed again.
void qv_autofill_buffer_free(CoreBuffer buffer, CallStatus* status) {
  b::run_entry_point("buffer_free", status, [&] { b::release_buffer(buffer); });
}

// Takes no status and bypasses run_entry_point: it returns a constant and has no fault to report.
uint32_t qv_autofill_interface_version(void) {
  return d::kInterfaceVersion;
}

// Only the name of an operations.h entry matters here; the variadic part swallows the rest.
#define QV_CORE_DEFINE_FINGERPRINT(name, ...)     \
  uint16_t qv_autofill_fingerprint_##name(void) { \
    return d::operations::name::kFingerprint;     \
  }
QV_AUTOFILL_OPERATIONS(QV_CORE_DEFINE_FINGERPRINT)

#define QV_CORE_DEFINE_CALLBACK_INTERFACE(name, ...)                              \
  uint16_t qv_autofill_fingerprint_##name##_on_complete(void) {                   \
    return d::callback_interfaces::name::kOnComplete;                             \
  }                                                                               \
  uint16_t qv_autofill_fingerprint_##name##_on_error(void) {                      \
    return d::callback_interfaces::name::kOnError;                                \
  }                                                                               \
  void qv_autofill_register_##name##_callback_table(const CallbackTable* table) { \
    b::register_callback_table(b::CallbackInterface::name, *table);               \
  }
QV_AUTOFILL_CALLBACK_INTERFACES(QV_CORE_DEFINE_CALLBACK_INTERFACE)

}  // extern "C"
