/*
 * Puts the client protocol on top of the core's C-style entry points. Each call gets the verified
 * entry points, clones the client pointer, lowers its arguments into core buffers and goes through
 * call_core, which supplies the call status. Requests return no result: their callback is entered
 * in a handle table and the core is given only the number. The object keeps its own pointer from
 * construction to destruction, and each method call works on a fresh clone.
 */
#include "autofill_extension/provider/autofill_provider_client.hpp"

#include "autofill_extension/provider/callback_tables.hpp"
#include "autofill_extension/provider/core_call.hpp"
#include "autofill_extension/provider/interface_check.hpp"

namespace autofill_extension {

void initializeLogging() {
  const CoreEntryPoints& core = verified_core();
  call_core([&](CallStatus* status) { core.initialize_logging(status); });
}

// Returning a client does not mean that it is connected; getClient polls getConnectionStatus to
// find out.
std::shared_ptr<AutofillProviderClient> AutofillProviderClient::connect() {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* pointer = call_core([&](CallStatus* status) { return core.connect(status); });
  // The new object takes over the pointer, and its destructor gives it back to the core.
  return std::make_shared<AutofillProviderClient>(pointer);
}

AutofillProviderClient::AutofillProviderClient(QvAutofillClient* pointer) : pointer_(pointer) {
  // A null pointer ends here, so the methods below pass pointer_ on without checking it.
  if (pointer_ == nullptr) {
    fatal_error(BoundaryError::null_pointer(), SourceLocation::current());
  }
}

AutofillProviderClient::~AutofillProviderClient() {
  if (pointer_ != nullptr) {
    const CoreEntryPoints& core = verified_core();
    // Frees the object's own pointer only. The clones went to the core with their calls and are
    // not freed in this class.
    call_core([&](CallStatus* status) { core.client_free(pointer_, status); });
  }
}

// Gives one core call a pointer of its own, leaving pointer_ valid for later calls and for the
// destructor. Use each clone for a single call.
QvAutofillClient* AutofillProviderClient::cloned_pointer() const {
  const CoreEntryPoints& core = verified_core();
  return call_core([&](CallStatus* status) { return core.client_clone(pointer_, status); });
}

ConnectionStatus AutofillProviderClient::getConnectionStatus() {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  CoreBuffer result =
      call_core([&](CallStatus* status) { return core.get_connection_status(self, status); });
  // The status comes back serialized in a buffer and is decoded here into the enumeration.
  return lift_result<ConnectionStatus>(result);
}

void AutofillProviderClient::preparePasskeyRegistration(
    PasskeyRegistrationRequest request,
    std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> callback) {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  CoreBuffer argument = lower_argument(request);
  // The table takes the shared pointer, which keeps the callback alive after this method returns.
  // It has to be entered before the core call, because an immediate failure can run the callback
  // inside that call.
  const std::uint64_t handle = registrationCallbackHandles().insert(std::move(callback));
  call_core([&](CallStatus* status) {
    core.prepare_passkey_registration(self, argument, handle, status);
  });
}

void AutofillProviderClient::preparePasskeyAssertion(
    PasskeyAssertionRequest request,
    std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  CoreBuffer argument = lower_argument(request);
  const std::uint64_t handle = assertionCallbackHandles().insert(std::move(callback));
  call_core(
      [&](CallStatus* status) { core.prepare_passkey_assertion(self, argument, handle, status); });
}

void AutofillProviderClient::preparePasskeyAssertionWithoutUserInterface(
    PasskeyAssertionWithoutUserInterfaceRequest request,
    std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  CoreBuffer argument = lower_argument(request);
  // Shares the table of preparePasskeyAssertion, since both requests answer through the same
  // callback protocol; registration has a table of its own.
  const std::uint64_t handle = assertionCallbackHandles().insert(std::move(callback));
  call_core([&](CallStatus* status) {
    core.prepare_passkey_assertion_without_user_interface(self, argument, handle, status);
  });
}

// The context string is all that tells the core which request is meant. servingFlow makes a new
// one for each request and sends it in the record.
void AutofillProviderClient::cancelRequest(std::string context) {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  CoreBuffer argument = lower_argument(context);
  call_core([&](CallStatus* status) { core.cancel_request(self, argument, status); });
}

void AutofillProviderClient::sendNativeStatus(std::string key, std::string value) {
  const CoreEntryPoints& core = verified_core();
  QvAutofillClient* self = cloned_pointer();
  // Each string gets its own buffer. Both buffers have the same type, so swapping key and value in
  // the call would still compile.
  CoreBuffer key_argument = lower_argument(key);
  CoreBuffer value_argument = lower_argument(value);
  call_core([&](CallStatus* status) {
    core.send_native_status(self, key_argument, value_argument, status);
  });
}

}  // namespace autofill_extension
