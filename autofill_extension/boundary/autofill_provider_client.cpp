/*
 * Turns each client method into one call_operation, which checks the interface, converts the
 * arguments, calls the entry point and stops the process on a bad status. The object holds one
 * core reference in pointer_, taken over by the constructor and released by the destructor.
 * Operations get a fresh clone instead, so pointer_ stays valid for the next call.
 */
#include "autofill_extension/boundary/autofill_provider_client.hpp"

#include "autofill_extension/boundary/core_call.hpp"
#include "autofill_extension/boundary/interface_check.hpp"

namespace autofill_extension {

namespace ops = autofill_provider::description::operations;

void initializeLogging() {
  call_operation<ops::initialize_logging>(SourceLocation::current());
}

std::shared_ptr<AutofillProviderClient> AutofillProviderClient::connect() {
  return std::make_shared<AutofillProviderClient>(
      call_operation<ops::connect>(SourceLocation::current()));
}

AutofillProviderClient::AutofillProviderClient(QvAutofillClient* pointer) : pointer_(pointer) {
  if (pointer_ == nullptr) {
    fatal_error(BoundaryError::null_pointer(), SourceLocation::current());
  }
}

AutofillProviderClient::~AutofillProviderClient() {
  // Null only for an instance built with NoPointer, since the other constructor stops the process
  // on null.
  if (pointer_ != nullptr) {
    const CoreEntryPoints& core = verified_core();
    call_core([&](CallStatus* status) { core.client_free(pointer_, status); });
  }
}

QvAutofillClient* AutofillProviderClient::cloned_pointer() const {
  // The entry point uses up the reference it receives. Passing pointer_ itself would leave the
  // destructor to free a reference that is already gone.
  const CoreEntryPoints& core = verified_core();
  return call_core([&](CallStatus* status) { return core.client_clone(pointer_, status); });
}

ConnectionStatus AutofillProviderClient::getConnectionStatus() {
  return call_operation<ops::get_connection_status>(SourceLocation::current(), cloned_pointer());
}

void AutofillProviderClient::preparePasskeyRegistration(
    PasskeyRegistrationRequest request,
    std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> callback) {
  // Parameters are built left to right: the clone, the serialized request, then the callback,
  // which is moved into its handle map so that the map's reference keeps it alive after this
  // method returns.
  call_operation<ops::prepare_passkey_registration>(SourceLocation::current(), cloned_pointer(),
                                                    request, std::move(callback));
}

void AutofillProviderClient::preparePasskeyAssertion(
    PasskeyAssertionRequest request,
    std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) {
  call_operation<ops::prepare_passkey_assertion>(SourceLocation::current(), cloned_pointer(),
                                                 request, std::move(callback));
}

void AutofillProviderClient::preparePasskeyAssertionWithoutUserInterface(
    PasskeyAssertionWithoutUserInterfaceRequest request,
    std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) {
  call_operation<ops::prepare_passkey_assertion_without_user_interface>(
      SourceLocation::current(), cloned_pointer(), request, std::move(callback));
}

void AutofillProviderClient::cancelRequest(std::string context) {
  call_operation<ops::cancel_request>(SourceLocation::current(), cloned_pointer(), context);
}

void AutofillProviderClient::reportCredentialSignal(CredentialSignal signal) {
  call_operation<ops::report_credential_signal>(SourceLocation::current(), cloned_pointer(),
                                                signal);
}

void AutofillProviderClient::sendNativeStatus(std::string key, std::string value) {
  // Both arguments are strings, so the type check in call_operation would also accept them
  // swapped; their order must follow the operation's declaration.
  call_operation<ops::send_native_status>(SourceLocation::current(), cloned_pointer(), key, value);
}

}  // namespace autofill_extension
