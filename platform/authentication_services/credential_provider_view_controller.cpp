/*
 * Gives every operation a default that ends the request at once: the request operations cancel it
 * with an error, while the three report operations complete it normally. Both act on whichever
 * context was installed last, before the method returns. A subclass that overrides an operation
 * takes over the duty of ending the request through extensionContext().
 */
#include "platform/authentication_services/credential_provider_view_controller.hpp"

#include <stdexcept>
#include <utility>

#include "platform/authentication_services/extension_errors.hpp"

namespace platform {
namespace {

// The context keeps its first outcome, so an override that also calls the base version ends its
// request as failed, and its own later answer is only recorded as late.
void decline(ASCredentialProviderExtensionContext& context) {
  context.cancelRequest(makeExtensionError(ASExtensionErrorCode::Failed));
}

}  // namespace

// Starting with a context of its own lets the operations dereference the pointer without a check
// even before the host has installed one.
ASCredentialProviderViewController::ASCredentialProviderViewController()
    : extension_context_(std::make_shared<ASCredentialProviderExtensionContext>()) {}

ASCredentialProviderViewController::~ASCredentialProviderViewController() = default;

void ASCredentialProviderViewController::setExtensionContext(
    std::shared_ptr<ASCredentialProviderExtensionContext> context) {
  // Checked before the assignment, so a rejected call leaves the previous context in place.
  if (context == nullptr) {
    throw std::invalid_argument("ASCredentialProviderViewController: null extension context");
  }
  // A context has no way to be reset once it has an outcome, so each request needs a new one. Code
  // still holding the old pointer keeps answering the old request.
  extension_context_ = std::move(context);
}

void ASCredentialProviderViewController::prepareCredentialList(
    const std::vector<ASCredentialServiceIdentifier>& /*serviceIdentifiers*/) {
  decline(*extension_context_);
}

void ASCredentialProviderViewController::prepareCredentialList(
    const std::vector<ASCredentialServiceIdentifier>& /*serviceIdentifiers*/,
    std::shared_ptr<const ASPasskeyCredentialRequestParameters> /*requestParameters*/) {
  decline(*extension_context_);
}

void ASCredentialProviderViewController::provideCredentialWithoutUserInteraction(
    std::shared_ptr<const ASCredentialRequest> /*request*/) {
  decline(*extension_context_);
}

void ASCredentialProviderViewController::prepareInterfaceToProvideCredential(
    std::shared_ptr<const ASCredentialRequest> /*request*/) {
  decline(*extension_context_);
}

void ASCredentialProviderViewController::prepareInterfaceForExtensionConfiguration() {
  decline(*extension_context_);
}

void ASCredentialProviderViewController::prepareInterfaceForPasskeyRegistration(
    std::shared_ptr<const ASCredentialRequest> /*registrationRequest*/) {
  decline(*extension_context_);
}

// Completing rather than cancelling means an ignored report does not reach the host as a failure.
void ASCredentialProviderViewController::reportUnknownPublicKeyCredential(std::string, Bytes) {
  extension_context_->completeExtensionConfigurationRequest();
}

void ASCredentialProviderViewController::reportAllAcceptedPublicKeyCredentials(std::string, Bytes,
                                                                               std::vector<Bytes>) {
  extension_context_->completeExtensionConfigurationRequest();
}

void ASCredentialProviderViewController::reportPublicKeyCredentialUpdate(std::string, Bytes,
                                                                         std::string, std::string) {
  extension_context_->completeExtensionConfigurationRequest();
}

}  // namespace platform
