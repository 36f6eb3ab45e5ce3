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

// Serves a request for one known passkey. The request's fields are copied into a record, and a
// spawned flow passes that record to the core; the answer comes back through CallbackImpl, which
// ends the system's request.
void CredentialProviderViewController::prepareInterfaceToProvideCredential(
    std::shared_ptr<const platform::ASCredentialRequest> credentialRequest) {
  // The time-out starts before the request is examined, so the early return below has to cancel
  // it; left running, it would cancel the same extension request again after 600 seconds.
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  // dynamic_cast gives null for a null pointer as well as for another request type, and the
  // identity cast does the same, so the single test of identity covers all of these cases.
  const auto* request =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(credentialRequest.get());
  const auto identity =
      request ? std::dynamic_pointer_cast<const platform::ASPasskeyCredentialIdentity>(
                    request->credentialIdentity())
              : nullptr;
  if (!identity) {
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

  // Holds the context, logger and timer itself and no reference to the controller, so an answer
  // can still end the system's request after the controller is gone.
  class CallbackImpl final : public PreparePasskeyAssertionCallbackProtocol {
   public:
    CallbackImpl(std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx,
                 platform::os_log_t logger,
                 std::shared_ptr<platform::DispatchWorkItem> timeoutTimer, OnFinish onFinish)
        : ctx_(std::move(ctx)),
          logger_(logger),
          timeoutTimer_(std::move(timeoutTimer)),
          onFinish_(std::move(onFinish)) {}

    void onComplete(PasskeyAssertionResponse credential) override {
      // The in-flight record is cleared first: completing the request can make the view disappear,
      // and viewWillDisappear would then cancel a request the core has already answered.
      onFinish_();
      timeoutTimer_->cancel();
      ctx_->completeAssertionRequest(assertionCredential(std::move(credential)));
    }

    void onError(QuorvalinError error) override {
      // A missing credential has its own system code, so the system can tell a named passkey that
      // is gone from other failures. The original error is still passed along beside the mapped
      // one.
      const platform::Error systemError =
          error.kind() == QuorvalinError::Kind::CredentialNotFound
              ? platform::makeExtensionError(
                    platform::ASExtensionErrorCode::CredentialIdentityNotFound)
              : toPlatformError(error);
      cancelAfterCoreError(error, systemError, logger_, *timeoutTimer_, onFinish_, *ctx_);
    }

   private:
    const std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx_;
    const platform::os_log_t logger_;
    const std::shared_ptr<platform::DispatchWorkItem> timeoutTimer_;
    const OnFinish onFinish_;
  };

  // servingFlow calls this with context, timer, logger and finish action in that order; the
  // constructor here takes the logger before the timer, so the two are swapped on the way.
  auto makeCallback = [](auto ctx, auto timeout, auto logger, auto onFinish) {
    return std::make_shared<CallbackImpl>(std::move(ctx), logger, std::move(timeout),
                                          std::move(onFinish));
  };
  flows_.spawn(servingFlow(
      std::move(record), std::move(timeoutTimer),
      &AutofillProviderClientProtocol::preparePasskeyAssertionWithoutUserInterface, makeCallback));
}

void CredentialProviderViewController::prepareCredentialList(
    const std::vector<platform::ASCredentialServiceIdentifier>& serviceIdentifiers,
    std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> requestParameters) {
  logDefault(logger_, "prepareCredentialList(passkey) for serviceIdentifiers: {}",
             serviceIdentifiers.size());

  PasskeyAssertionRequest record;
  record.rpId = requestParameters->relyingPartyIdentifier();
  record.clientDataHash = requestParameters->clientDataHash();
  record.userVerification = mapUserVerification(requestParameters->userVerificationPreference());
  record.allowedCredentials = requestParameters->allowedCredentials();
  // Nothing between here and the spawn returns early, so unlike the single-passkey path no branch
  // has to cancel the timer.
  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer = createTimer();

  class CallbackImpl final : public PreparePasskeyAssertionCallbackProtocol {
   public:
    CallbackImpl(std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx,
                 std::shared_ptr<platform::DispatchWorkItem> timeoutTimer,
                 platform::os_log_t logger, OnFinish onFinish)
        : ctx_(std::move(ctx)),
          timeoutTimer_(std::move(timeoutTimer)),
          logger_(logger),
          onFinish_(std::move(onFinish)) {}

    void onComplete(PasskeyAssertionResponse credential) override {
      onFinish_();
      timeoutTimer_->cancel();
      ctx_->completeAssertionRequest(assertionCredential(std::move(credential)));
    }

    // Same steps as in the single-passkey callback, but CredentialNotFound gets no code of its own
    // here: the request carries a list of allowed credentials, not one passkey the system named.
    void onError(QuorvalinError error) override {
      cancelAfterCoreError(error, toPlatformError(error), logger_, *timeoutTimer_, onFinish_,
                           *ctx_);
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
  flows_.spawn(servingFlow(std::move(record), std::move(timeoutTimer),
                           &AutofillProviderClientProtocol::preparePasskeyAssertion, makeCallback));
}

// Declines at once, with no timer and no call to the core. For a passkey, UserInteractionRequired
// tells the system to ask again with an interface, which leads to
// prepareInterfaceToProvideCredential; a null request or another type ends as Failed.
void CredentialProviderViewController::provideCredentialWithoutUserInteraction(
    std::shared_ptr<const platform::ASCredentialRequest> credentialRequest) {
  const bool isPasskey =
      dynamic_cast<const platform::ASPasskeyCredentialRequest*>(credentialRequest.get()) != nullptr;
  extensionContext()->cancelRequest(platform::makeExtensionError(
      isPasskey ? platform::ASExtensionErrorCode::UserInteractionRequired
                : platform::ASExtensionErrorCode::Failed));
}

}  // namespace autofill_extension
