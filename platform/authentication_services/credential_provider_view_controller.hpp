#pragma once
// ASCredentialProviderViewController: the base class of a credential provider's principal class.
// The system calls the request operations on the main thread; the base implementations decline
// the request (ASExtensionErrorDomain, code Failed).

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/view_controller.hpp"
#include "platform/authentication_services/credential_requests.hpp"
#include "platform/authentication_services/extension_context.hpp"
#include "platform/export.hpp"

namespace platform {

class PLATFORM_EXPORT ASCredentialProviderViewController : public ViewController {
 public:
  ASCredentialProviderViewController();
  ~ASCredentialProviderViewController() override;

  // The context of the request being served; never null. Main thread, like the request
  // operations; the context itself may be handed to any thread.
  const std::shared_ptr<ASCredentialProviderExtensionContext>& extensionContext() const {
    return extension_context_;
  }
  // Host: the context for the next request. Throws std::invalid_argument when `context` is null.
  void setExtensionContext(std::shared_ptr<ASCredentialProviderExtensionContext> context);

  // prepareCredentialListForServiceIdentifiers: (a password list).
  virtual void prepareCredentialList(
      const std::vector<ASCredentialServiceIdentifier>& serviceIdentifiers);
  // prepareCredentialListForServiceIdentifiers:requestParameters: (a passkey sign-in).
  virtual void prepareCredentialList(
      const std::vector<ASCredentialServiceIdentifier>& serviceIdentifiers,
      std::shared_ptr<const ASPasskeyCredentialRequestParameters> requestParameters);
  // provideCredentialWithoutUserInteractionForRequest:.
  virtual void provideCredentialWithoutUserInteraction(
      std::shared_ptr<const ASCredentialRequest> request);
  // prepareInterfaceToProvideCredentialForRequest:.
  virtual void prepareInterfaceToProvideCredential(
      std::shared_ptr<const ASCredentialRequest> request);
  // prepareInterfaceForExtensionConfiguration.
  virtual void prepareInterfaceForExtensionConfiguration();
  // prepareInterfaceForPasskeyRegistration:.
  virtual void prepareInterfaceForPasskeyRegistration(
      std::shared_ptr<const ASCredentialRequest> registrationRequest);

  // What a relying party said about the provider's passkeys (a page's signal methods), for the
  // provider to bring its own records in line: a credential the site does not know, every
  // credential the site still accepts for a user, a user's current names. Nothing is answered;
  // the provider ends the request with completeExtensionConfigurationRequest (the completion
  // that carries nothing) once it is done. The base implementations ignore the report and end
  // the request at once.
  virtual void reportUnknownPublicKeyCredential(std::string relyingParty, Bytes credentialID);
  virtual void reportAllAcceptedPublicKeyCredentials(std::string relyingParty, Bytes userHandle,
                                                     std::vector<Bytes> acceptedCredentialIDs);
  virtual void reportPublicKeyCredentialUpdate(std::string relyingParty, Bytes userHandle,
                                               std::string newName, std::string displayName);

 private:
  std::shared_ptr<ASCredentialProviderExtensionContext> extension_context_;
};

}  // namespace platform
