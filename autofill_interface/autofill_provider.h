/* The flat call boundary of the core library (libautofill_provider.so).
 *
 * The front end drives the core only through the plain C functions declared here. Conventions that
 * hold for every entry point unless its comment says otherwise:
 *
 * - Handles. The core client crosses as an opaque `QvAutofillClient*`. Every client handle that
 *   crosses carries one reference: an entry point that takes a client handle consumes the
 *   reference it carries (callers clone the handle first to keep their own), and one that returns a
 *   handle hands one reference to the caller. A callback object crosses as a `uint64_t` handle
 *   (never 0) issued by the front end; the core hands it back through the registered callback table
 *   and releases it exactly once through the table's `free`.
 * - Buffers. Values (texts, records, enumerations, errors) cross serialized in a `CoreBuffer`. Its
 *   memory always comes from the core and always goes back through `qv_autofill_buffer_free`, so
 *   the core can wipe it. Argument buffers are made with `qv_autofill_buffer_from_bytes` and
 *   consumed by the entry point they are passed to (even when the call fails). A buffer the core
 *   returns, hands to a callback method, or leaves in a status's `errorBuffer` belongs to the
 *   receiver, which releases it with `qv_autofill_buffer_free` after reading it.
 * - Status. Every entry point that can fail takes a `CallStatus*` as its last argument. The caller
 *   initialises it to all zeros; the callee leaves code 0 on success and otherwise sets a
 *   `QV_CALL_*` code and, for code 2, an error text (UTF-8, not NUL-terminated) in `errorBuffer`.
 *   After a non-zero code any returned value is meaningless (zero).
 * - Threads. Every entry point may be called from any thread. Callback methods run on the core's
 *   worker thread or on the thread that issued the request, before the request call returns.
 * - Version. Both halves are built from one interface description; a front end checks
 *   `qv_autofill_interface_version` and every fingerprint once, before anything else crosses.
 * - Operations. The operations, their fingerprints and the callback interfaces are declared once,
 *   in operations.h; their prototypes below are made from that list.
 *
 * This header is C11 and includes nothing but <stdint.h> and operations.h. */
#ifndef AUTOFILL_INTERFACE_AUTOFILL_PROVIDER_H_
#define AUTOFILL_INTERFACE_AUTOFILL_PROVIDER_H_

#include <stdint.h>

#include "autofill_interface/operations.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_AUTOFILL_EXPORT __attribute__((visibility("default")))

/* Bytes owned by the core. `data` is null only when `capacity` is 0. */
typedef struct CoreBuffer {
  uint64_t capacity;
  uint64_t length;
  uint8_t* data;
} CoreBuffer;

enum {
  QV_CALL_SUCCESS = 0,
  QV_CALL_ERROR = 1,      /* a declared error type: no entry point declares one */
  QV_CALL_UNEXPECTED = 2, /* the callee faulted or could not decode an argument */
  QV_CALL_CANCELLED = 3   /* no entry point is cancellable */
};

/* The outcome of one call, filled in by the callee. */
typedef struct CallStatus {
  uint8_t code;
  CoreBuffer errorBuffer;
} CallStatus;

/* The core's client object; only ever seen through pointers. */
typedef struct QvAutofillClient QvAutofillClient;

/* A callback interface implemented by the front end. `argument` carries the serialized response
 * record (`on_complete`) or QuorvalinError (`on_error`) and belongs to the callee, which releases
 * it with `qv_autofill_buffer_free`. A failure is reported as code 2 with an error text made by
 * `qv_autofill_buffer_from_bytes`; the core releases that text. `free` releases the handle: the
 * core calls it exactly once per handle, after which the handle is dead. */
typedef void (*QvCallbackMethod)(uint64_t handle, CoreBuffer argument, CallStatus* status);
typedef void (*QvCallbackFree)(uint64_t handle);
typedef struct CallbackTable {
  QvCallbackMethod on_complete;
  QvCallbackMethod on_error;
  QvCallbackFree free;
} CallbackTable;

/* ---- Management ---- */

/* Adds one reference to `client` (the argument's reference stays with the caller) and returns the
 * same handle, now carrying the new reference. */
QV_AUTOFILL_EXPORT QvAutofillClient* qv_autofill_client_clone(QvAutofillClient* client,
                                                              CallStatus* status);
/* Consumes the reference `client` carries; the core object is destroyed with its last one. */
QV_AUTOFILL_EXPORT void qv_autofill_client_free(QvAutofillClient* client, CallStatus* status);

/* A new buffer holding a copy of `length` bytes at `data` (which may be null when `length` is 0).
 * A negative length is code 2. The caller owns the result. */
QV_AUTOFILL_EXPORT CoreBuffer qv_autofill_buffer_from_bytes(int32_t length, const uint8_t* data,
                                                            CallStatus* status);
/* Wipes and releases a buffer made by the core. An empty buffer (all zeros) is accepted. */
QV_AUTOFILL_EXPORT void qv_autofill_buffer_free(CoreBuffer buffer, CallStatus* status);

/* The contract version of this boundary: 26. Cannot fail. */
QV_AUTOFILL_EXPORT uint32_t qv_autofill_interface_version(void);

/* ---- Operations, fingerprints and callback tables: one of each per entry of operations.h ---- */

/* Each operation, e.g.
 *   void qv_autofill_client_cancel_request(QvAutofillClient* client, CoreBuffer context,
 *                                          CallStatus* status); */
#define QV_AUTOFILL_DECLARE_OPERATION(name, result, ...) \
  QV_AUTOFILL_EXPORT QV_AUTOFILL_C_RESULT(result) QV_AUTOFILL_C_SIGNATURE(name, __VA_ARGS__);
QV_AUTOFILL_OPERATIONS(QV_AUTOFILL_DECLARE_OPERATION)

/* The fingerprint of each operation and callback method, as the core was built. Cannot fail. */
#define QV_AUTOFILL_DECLARE_FINGERPRINT(name, ...) \
  QV_AUTOFILL_EXPORT uint16_t qv_autofill_fingerprint_##name(void);
QV_AUTOFILL_OPERATIONS(QV_AUTOFILL_DECLARE_FINGERPRINT)

/* Per callback interface: the fingerprints of its two methods, and the registration that stores a
 * copy of `table` in the process-wide slot of the interface, replacing any earlier one. Register
 * before any callback handle of that interface crosses. Cannot fail. */
#define QV_AUTOFILL_DECLARE_CALLBACK_INTERFACE(name, Interface, Response)         \
  QV_AUTOFILL_EXPORT uint16_t qv_autofill_fingerprint_##name##_on_complete(void); \
  QV_AUTOFILL_EXPORT uint16_t qv_autofill_fingerprint_##name##_on_error(void);    \
  QV_AUTOFILL_EXPORT void qv_autofill_register_##name##_callback_table(const CallbackTable* table);
QV_AUTOFILL_CALLBACK_INTERFACES(QV_AUTOFILL_DECLARE_CALLBACK_INTERFACE)

#ifdef __cplusplus
}
#endif

#endif /* AUTOFILL_INTERFACE_AUTOFILL_PROVIDER_H_ */
