// The eight exported operations. Each rebuilds its typed arguments, runs the provider client's
// operation and reports faults through the trailing CallStatus (entry_point.hpp).

#include <string>

#include "autofill_interface/autofill_provider.h"
#include "autofill_provider/boundary/callback_proxy.hpp"
#include "autofill_provider/boundary/client_handle.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_point.hpp"
#include "autofill_provider/boundary/logging_entry.hpp"
#include "autofill_provider/client.hpp"

namespace b = autofill_provider::boundary;
using autofill_provider::AutofillProviderClient;

extern "C" {

void qv_autofill_initialize_logging(CallStatus* status) {
  b::run_entry_point("initialize_logging", status, [] { b::install_core_logging(); });
}

QvAutofillClient* qv_autofill_connect(CallStatus* status) {
  return b::run_entry_point(
      "connect", status, [] { return b::make_client_handle(AutofillProviderClient::connect()); });
}

CoreBuffer qv_autofill_client_get_connection_status(QvAutofillClient* client, CallStatus* status) {
  return b::run_entry_point("get_connection_status", status, [&] {
    b::ClientReference self(client);
    return b::make_buffer(
        autofill_provider::boundary_codec::lower(self.get().get_connection_status()));
  });
}

void qv_autofill_client_prepare_passkey_registration(QvAutofillClient* client, CoreBuffer request,
                                                     uint64_t callback, CallStatus* status) {
  b::run_entry_point("prepare_passkey_registration", status, [&] {
    b::ClientReference self(client);
    b::OwnedBuffer request_bytes(request);
    auto value =
        b::lift_argument<autofill_provider::PasskeyRegistrationRequest>("request", request_bytes);
    self.get().prepare_passkey_registration(std::move(value), b::registration_proxy(callback));
  });
}

void qv_autofill_client_prepare_passkey_assertion(QvAutofillClient* client, CoreBuffer request,
                                                  uint64_t callback, CallStatus* status) {
  b::run_entry_point("prepare_passkey_assertion", status, [&] {
    b::ClientReference self(client);
    b::OwnedBuffer request_bytes(request);
    auto value =
        b::lift_argument<autofill_provider::PasskeyAssertionRequest>("request", request_bytes);
    self.get().prepare_passkey_assertion(std::move(value), b::assertion_proxy(callback));
  });
}

void qv_autofill_client_prepare_passkey_assertion_without_user_interface(QvAutofillClient* client,
                                                                         CoreBuffer request,
                                                                         uint64_t callback,
                                                                         CallStatus* status) {
  b::run_entry_point("prepare_passkey_assertion_without_user_interface", status, [&] {
    b::ClientReference self(client);
    b::OwnedBuffer request_bytes(request);
    auto value = b::lift_argument<autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest>(
        "request", request_bytes);
    self.get().prepare_passkey_assertion_without_user_interface(std::move(value),
                                                                b::assertion_proxy(callback));
  });
}

void qv_autofill_client_cancel_request(QvAutofillClient* client, CoreBuffer context,
                                       CallStatus* status) {
  b::run_entry_point("cancel_request", status, [&] {
    b::ClientReference self(client);
    b::OwnedBuffer context_bytes(context);
    self.get().cancel_request(b::lift_argument<std::string>("context", context_bytes));
  });
}

void qv_autofill_client_send_native_status(QvAutofillClient* client, CoreBuffer key,
                                           CoreBuffer value, CallStatus* status) {
  b::run_entry_point("send_native_status", status, [&] {
    b::ClientReference self(client);
    // Both buffers are owned before either is decoded, so a bad `key` still releases `value`.
    b::OwnedBuffer key_bytes(key);
    b::OwnedBuffer value_bytes(value);
    auto key_text = b::lift_argument<std::string>("key", key_bytes);
    auto value_text = b::lift_argument<std::string>("value", value_bytes);
    self.get().send_native_status(std::move(key_text), std::move(value_text));
  });
}

}  // extern "C"
