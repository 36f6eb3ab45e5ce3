// prepareInterfaceForPasskeyRegistration: a new passkey, created by the desktop application.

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

// The new passkey goes to the system; a passkey the relying party excluded is the system's own
// error from macOS 15 on.
struct RegistrationAnswer {
  using Protocol = PreparePasskeyRegistrationCallbackProtocol;
  using Response = PasskeyRegistrationResponse;

  static void complete(platform::ASCredentialProviderExtensionContext& ctx, Response credential) {
    ctx.completeRegistrationRequest(registrationCredential(std::move(credential)));
  }

  static platform::Error systemError(const QuorvalinError& error) {
    const bool matchedExcluded =
        error.kind() == QuorvalinError::Kind::ExcludedCredentialMatched && isMacOS15OrLater();
    return matchedExcluded ? platform::makeExtensionError(
                                 platform::ASExtensionErrorCode::MatchedExcludedCredential)
                           : toPlatformError(error);
  }
};

}  // namespace

void CredentialProviderViewController::prepareInterfaceForPasskeyRegistration(
    std::shared_ptr<const platform::ASCredentialRequest> registrationRequest) {
  log("prepareInterface");
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  const auto* request =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(registrationRequest.get());
  const auto identity =
      request ? std::dynamic_pointer_cast<const platform::ASPasskeyCredentialIdentity>(
                    request->credentialIdentity())
              : nullptr;
  if (!identity) {
    log("We didn't get a passkey");
    timeoutTimer->cancel();
    extensionContext()->cancelRequest(
        toPlatformError(internalError("Invalid registration request")));
    return;
  }
  logDefault(logger_, "prepareInterface(passkey) called {}", request->description());

  PasskeyRegistrationRequest record;
  record.rpId = identity->relyingPartyIdentifier();
  record.clientDataHash = request->clientDataHash();
  record.userVerification = mapUserVerification(request->userVerificationPreference());
  record.userName = identity->userName();
  record.userHandle = identity->userHandle();
  record.supportedAlgorithms = mapSupportedAlgorithms(request->supportedAlgorithms());
  record.excludedCredentials = excludedCredentialIds(*request);
  log("prepareInterface(passkey) calling preparePasskeyRegistration");

  flows_.spawn(
      servingFlow<RegistrationAnswer>(std::move(record), std::move(timeoutTimer),
                                      &AutofillProviderClientProtocol::preparePasskeyRegistration));
}

}  // namespace autofill_extension
