#pragma once
// The core's exported functions as the front end reaches them: a table of function pointers whose
// default entries are the real exports of libautofill_provider.so. Tests swap in a table that
// answers differently (another interface version, a bad status) without building a second core.
// Besides the management entries, the table has one entry per operation of operations.h (named
// after it), one `fingerprint_<name>` per operation and callback method, and one
// `register_<name>_callback_table` per callback interface.

#include <cstdint>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/description.hpp"

namespace autofill_extension {

struct CoreEntryPoints {
  using Fingerprint = uint16_t (*)();

  QvAutofillClient* (*client_clone)(QvAutofillClient*, CallStatus*);
  void (*client_free)(QvAutofillClient*, CallStatus*);
  CoreBuffer (*buffer_from_bytes)(int32_t, const uint8_t*, CallStatus*);
  void (*buffer_free)(CoreBuffer, CallStatus*);
  uint32_t (*interface_version)();

#define QV_FRONT_END_OPERATION_ENTRIES(name, result, ...) \
  decltype(&QV_AUTOFILL_SYMBOL(name, __VA_ARGS__)) name;  \
  Fingerprint fingerprint_##name;
  QV_AUTOFILL_OPERATIONS(QV_FRONT_END_OPERATION_ENTRIES)
#undef QV_FRONT_END_OPERATION_ENTRIES

#define QV_FRONT_END_CALLBACK_ENTRIES(name, ...) \
  Fingerprint fingerprint_##name##_on_complete;  \
  Fingerprint fingerprint_##name##_on_error;     \
  void (*register_##name##_callback_table)(const CallbackTable*);
  QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_CALLBACK_ENTRIES)
#undef QV_FRONT_END_CALLBACK_ENTRIES

  // The real exports of the core library.
  static CoreEntryPoints exported();
};

// The table's entry for `Operation` (a type of description::operations).
template <class Operation>
struct EntryOf;
#define QV_FRONT_END_ENTRY_OF(name, ...)                                       \
  template <>                                                                  \
  struct EntryOf<autofill_provider::description::operations::name> {           \
    static constexpr auto kEntry = &CoreEntryPoints::name;                     \
    static constexpr auto kFingerprint = &CoreEntryPoints::fingerprint_##name; \
  };
QV_AUTOFILL_OPERATIONS(QV_FRONT_END_ENTRY_OF)
#undef QV_FRONT_END_ENTRY_OF

// The table every front-end call goes through; the exported one unless replaced.
const CoreEntryPoints& core_entry_points();

// Test seam: replaces the table. Call before the first call into the core, from one thread.
void use_core_entry_points(const CoreEntryPoints& table);

}  // namespace autofill_extension
