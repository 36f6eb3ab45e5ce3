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

// Checks the request on the main thread, copies what the core needs into a record and starts
// servingFlow. It returns before the window position is known or the core has been reached; the
// outcome arrives later through CallbackImpl.
void CredentialProviderViewController::prepareInterfaceForPasskeyRegistration(
    std::shared_ptr<const platform::ASCredentialRequest> registrationRequest) {
  log("prepareInterface");
  // Started before anything else, so the time-out also covers window sampling and connecting. Each
  // way of ending the request has to cancel it: the early return below and both callback methods
  // do.
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  const auto* request =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(registrationRequest.get());
  // A null request, a request of another type and an identity of another type all end as a null
  // identity, so the one check below covers them and `request` can be used freely after it.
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

  // The flow receives this record and not the system's request, so everything needed from the
  // request is read here. The window and the context are left for servingFlow to fill in.
  PasskeyRegistrationRequest record;
  record.rpId = identity->relyingPartyIdentifier();
  record.clientDataHash = request->clientDataHash();
  record.userVerification = mapUserVerification(request->userVerificationPreference());
  record.userName = identity->userName();
  record.userHandle = identity->userHandle();
  record.supportedAlgorithms = mapSupportedAlgorithms(request->supportedAlgorithms());
  record.excludedCredentials = excludedCredentialIds(*request);
  log("prepareInterface(passkey) calling preparePasskeyRegistration");

  // Carries all it needs to end the system's request by itself, since the controller may be gone
  // when the core answers. The members are const and set once, before the object is handed to the
  // core.
  class CallbackImpl final : public PreparePasskeyRegistrationCallbackProtocol {
   public:
    CallbackImpl(std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx,
                 std::shared_ptr<platform::DispatchWorkItem> timeoutTimer,
                 platform::os_log_t logger, OnFinish onFinish)
        : ctx_(std::move(ctx)),
          timeoutTimer_(std::move(timeoutTimer)),
          logger_(logger),
          onFinish_(std::move(onFinish)) {}

    void onComplete(PasskeyRegistrationResponse credential) override {
      // The in-flight context is cleared before the system hears of the result, so nothing that
      // follows the completion finds this finished request still in flight.
      onFinish_();
      timeoutTimer_->cancel();
      ctx_->completeRegistrationRequest(registrationCredential(std::move(credential)));
    }

    void onError(QuorvalinError error) override {
      // From macOS 15 on, a matched excluded credential is reported with the system's own error
      // code. Before that it goes out as an ordinary converted error, like the other kinds.
      const bool matchedExcluded =
          error.kind() == QuorvalinError::Kind::ExcludedCredentialMatched && isMacOS15OrLater();
      const platform::Error systemError =
          matchedExcluded ? platform::makeExtensionError(
                                platform::ASExtensionErrorCode::MatchedExcludedCredential)
                          : toPlatformError(error);
      // Both errors are passed: the core's for the log line, the system's for the cancellation.
      cancelAfterCoreError(error, systemError, logger_, *timeoutTimer_, onFinish_, *ctx_);
    }

   private:
    const std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx_;
    const std::shared_ptr<platform::DispatchWorkItem> timeoutTimer_;
    const platform::os_log_t logger_;
    const OnFinish onFinish_;
  };

  auto makeCallback = [](auto ctx, auto timeout, auto logger, auto onFinish) {
    return std::make_shared<CallbackImpl>(std::move(ctx), std::move(timeout), logger,
                                          std::move(onFinish));
  };
  // makeCallback is only stored here; servingFlow calls it once it has a client. A flow that ends
  // earlier never creates a callback object.
  flows_.spawn(servingFlow(std::move(record), std::move(timeoutTimer),
                           &AutofillProviderClientProtocol::preparePasskeyRegistration,
                           makeCallback));
}

}  // namespace autofill_extension
