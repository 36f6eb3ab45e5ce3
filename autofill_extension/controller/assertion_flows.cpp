// The three sign-in entry points: one named passkey, the relying party's parameters, and the
// request without user interface, which this provider always declines.

#include <memory>
#include <utility>

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "autofill_extension/controller/request_callbacks.hpp"
#include "autofill_extension/controller/request_mapping.hpp"
#include "autofill_extension/controller/serving_flow.hpp"
#include "autofill_extension/controller/system_errors.hpp"
#include "platform/authentication_services/extension_errors.hpp"

namespace autofill_extension {
namespace {

// The assertion goes to the system; the core's error becomes the system's.
struct AssertionAnswer {
  using Protocol = PreparePasskeyAssertionCallbackProtocol;
  using Response = PasskeyAssertionResponse;

  static void complete(platform::ASCredentialProviderExtensionContext& ctx, Response credential) {
    ctx.completeAssertionRequest(assertionCredential(std::move(credential)));
  }

  static platform::Error systemError(const QuorvalinError& error) { return toPlatformError(error); }
};

// As AssertionAnswer, but a named passkey the desktop does not have is the system's own error.
struct NamedPasskeyAnswer : AssertionAnswer {
  // Hides the base's function by name and is not virtual, so it applies only where
  // NamedPasskeyAnswer itself is the type used. For example, CredentialNotFound becomes
  // CredentialIdentityNotFound, while Disconnected still goes through toPlatformError.
  static platform::Error systemError(const QuorvalinError& error) {
    return error.kind() == QuorvalinError::Kind::CredentialNotFound
               ? platform::makeExtensionError(
                     platform::ASExtensionErrorCode::CredentialIdentityNotFound)
               : toPlatformError(error);
  }
};

}  // namespace

void CredentialProviderViewController::prepareInterfaceToProvideCredential(
    std::shared_ptr<const platform::ASCredentialRequest> credentialRequest) {
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  // Borrowed from credentialRequest, which keeps the object alive until this method returns. A
  // null request or one of another type gives null here.
  const auto* request =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(credentialRequest.get());
  // Null if the request was not a passkey request or its identity is not a passkey identity, so
  // the single test below covers both, and past it request and identity can both be dereferenced.
  const auto identity =
      request ? std::dynamic_pointer_cast<const platform::ASPasskeyCredentialIdentity>(
                    request->credentialIdentity())
              : nullptr;
  if (!identity) {
    // No flow takes over the timer on this path, so it has to be cancelled here before the request
    // is ended.
    timeoutTimer->cancel();
    log("provideCredentialWithoutUserInteraction2 called wrong");
    extensionContext()->cancelRequest(
        toPlatformError(internalError("Invalid authentication request")));
    return;
  }
  logDefault(logger_, "prepareInterfaceToProvideCredential (passkey) called {}",
             request->description());

  PasskeyAssertionWithoutUserInterfaceRequest record;
  record.rpId = identity->relyingPartyIdentifier();
  record.clientDataHash = request->clientDataHash();
  record.userVerification = mapUserVerification(request->userVerificationPreference());
  record.credentialId = identity->credentialID();
  record.userName = identity->userName();
  record.userHandle = identity->userHandle();
  record.recordIdentifier = identity->recordIdentifier();

  // The flow receives the record and the timer by move and no pointer to the request, so it does
  // not depend on credentialRequest outliving this call. The member pointer selects the client
  // method; being virtual, it reaches whichever implementation of the protocol is in use.
  flows_.spawn(servingFlow<NamedPasskeyAnswer>(
      std::move(record), std::move(timeoutTimer),
      &AutofillProviderClientProtocol::preparePasskeyAssertionWithoutUserInterface));
}

void CredentialProviderViewController::prepareCredentialList(
    const std::vector<platform::ASCredentialServiceIdentifier>& serviceIdentifiers,
    std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> requestParameters) {
  // The service identifiers are only counted for the log. What the core searches by comes from
  // requestParameters alone.
  logDefault(logger_, "prepareCredentialList(passkey) for serviceIdentifiers: {}",
             serviceIdentifiers.size());

  // Unlike the record for a named passkey, this one carries the list of allowed credentials and no
  // single credential ID, user name or user handle.
  PasskeyAssertionRequest record;
  record.rpId = requestParameters->relyingPartyIdentifier();
  record.clientDataHash = requestParameters->clientDataHash();
  record.userVerification = mapUserVerification(requestParameters->userVerificationPreference());
  record.allowedCredentials = requestParameters->allowedCredentials();
  // Nothing returns early after this point, so the timer always passes to the flow and needs no
  // cancel here.
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  flows_.spawn(
      servingFlow<AssertionAnswer>(std::move(record), std::move(timeoutTimer),
                                   &AutofillProviderClientProtocol::preparePasskeyAssertion));
}

void CredentialProviderViewController::provideCredentialWithoutUserInteraction(
    std::shared_ptr<const platform::ASCredentialRequest> credentialRequest) {
  // A null request also counts as not a passkey and is answered with Failed.
  const bool isPasskey =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(credentialRequest.get()) != nullptr;
  // Answers at once, without a timer, a flow or a call to the core. UserInteractionRequired tells
  // the system that it may ask again with the extension's interface shown, which arrives at
  // prepareInterfaceToProvideCredential; Failed ends the attempt for other kinds of request.
  extensionContext()->cancelRequest(platform::makeExtensionError(
      isPasskey ? platform::ASExtensionErrorCode::UserInteractionRequired
                : platform::ASExtensionErrorCode::Failed));
}

}  // namespace autofill_extension
