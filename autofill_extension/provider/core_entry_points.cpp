/*
 * Holds the one table of function pointers through which the front end reaches the core. The first
 * access, be it a read or a replacement, fills it with the library's exports. A replacement then
 * overwrites that same object in place, so references handed out earlier see the new entries.
 * After the initialization nothing locks the table, so a replacement must not run while another
 * thread reads it.
 */
#include "autofill_extension/provider/core_entry_points.hpp"

namespace autofill_extension {

CoreEntryPoints CoreEntryPoints::exported() {
  // The initializers have to follow the member order of CoreEntryPoints. A member left out here
  // would become a null pointer and fail only when it is called, so a new entry point needs a line
  // in both places.
  return CoreEntryPoints{
      .client_clone = qv_autofill_client_clone,
      .client_free = qv_autofill_client_free,
      .buffer_from_bytes = qv_autofill_buffer_from_bytes,
      .buffer_free = qv_autofill_buffer_free,
      .interface_version = qv_autofill_interface_version,
      .fingerprint_initialize_logging = qv_autofill_fingerprint_initialize_logging,
      .fingerprint_cancel_request = qv_autofill_fingerprint_cancel_request,
      .fingerprint_get_connection_status = qv_autofill_fingerprint_get_connection_status,
      .fingerprint_prepare_passkey_assertion = qv_autofill_fingerprint_prepare_passkey_assertion,
      .fingerprint_prepare_passkey_assertion_without_user_interface =
          qv_autofill_fingerprint_prepare_passkey_assertion_without_user_interface,
      .fingerprint_prepare_passkey_registration =
          qv_autofill_fingerprint_prepare_passkey_registration,
      .fingerprint_send_native_status = qv_autofill_fingerprint_send_native_status,
      .fingerprint_assertion_on_complete = qv_autofill_fingerprint_assertion_on_complete,
      .fingerprint_assertion_on_error = qv_autofill_fingerprint_assertion_on_error,
      .fingerprint_registration_on_complete = qv_autofill_fingerprint_registration_on_complete,
      .fingerprint_registration_on_error = qv_autofill_fingerprint_registration_on_error,
      .fingerprint_connect = qv_autofill_fingerprint_connect,
      .register_assertion_callback_table = qv_autofill_register_assertion_callback_table,
      .register_registration_callback_table = qv_autofill_register_registration_callback_table,
      .initialize_logging = qv_autofill_initialize_logging,
      .connect = qv_autofill_connect,
      .get_connection_status = qv_autofill_client_get_connection_status,
      .prepare_passkey_registration = qv_autofill_client_prepare_passkey_registration,
      .prepare_passkey_assertion = qv_autofill_client_prepare_passkey_assertion,
      .prepare_passkey_assertion_without_user_interface =
          qv_autofill_client_prepare_passkey_assertion_without_user_interface,
      .cancel_request = qv_autofill_client_cancel_request,
      .send_native_status = qv_autofill_client_send_native_status,
  };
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

void use_core_entry_points(const CoreEntryPoints& table) {
  // Copies the whole struct, so an entry left null by the caller replaces a working export. To
  // change a few entries, start from CoreEntryPoints::exported().
  current_table() = table;
}

}  // namespace autofill_extension
