/*
 * Holds the process's one table of core function pointers and fills it from the real exports, with
 * the operation and callback entries generated from the interface lists so that they follow any
 * change to those lists. The table is created on first use; a replacement is copied into the same
 * object, so references handed out earlier see the new entries.
 */
#include "autofill_extension/boundary/core_entry_points.hpp"

namespace autofill_extension {

CoreEntryPoints CoreEntryPoints::exported() {
  CoreEntryPoints table{};
  table.client_clone = qv_autofill_client_clone;
  table.client_free = qv_autofill_client_free;
  table.buffer_from_bytes = qv_autofill_buffer_from_bytes;
  table.buffer_free = qv_autofill_buffer_free;
  table.interface_version = qv_autofill_interface_version;
#define QV_FRONT_END_EXPORTED_OPERATION(name, result, ...) \
  table.name = QV_AUTOFILL_SYMBOL(name, __VA_ARGS__);      \
  table.fingerprint_##name = qv_autofill_fingerprint_##name;
  QV_AUTOFILL_OPERATIONS(QV_FRONT_END_EXPORTED_OPERATION)
#undef QV_FRONT_END_EXPORTED_OPERATION
#define QV_FRONT_END_EXPORTED_CALLBACK(name, ...)                                        \
  table.fingerprint_##name##_on_complete = qv_autofill_fingerprint_##name##_on_complete; \
  table.fingerprint_##name##_on_error = qv_autofill_fingerprint_##name##_on_error;       \
  table.register_##name##_callback_table = qv_autofill_register_##name##_callback_table;
  QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_EXPORTED_CALLBACK)
#undef QV_FRONT_END_EXPORTED_CALLBACK
  return table;
}

namespace {
CoreEntryPoints& current_table() {
  static CoreEntryPoints table = CoreEntryPoints::exported();  // process-wide link to the core
  return table;
}
}  // namespace

const CoreEntryPoints& core_entry_points() {
  return current_table();
}

// A plain assignment without a lock, so a thread reading the table meanwhile would race.
void use_core_entry_points(const CoreEntryPoints& table) {
  current_table() = table;
}

}  // namespace autofill_extension
