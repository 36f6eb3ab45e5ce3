// What a relying party said about its passkeys, passed on to the desktop application, which
// brings its vault and the credential identity store in line (one-way: nothing is answered).

#include <utility>

#include "autofill_extension/controller/credential_provider_view_controller.hpp"

namespace autofill_extension {

void CredentialProviderViewController::reportUnknownPublicKeyCredential(
    std::string relyingParty, platform::Bytes credentialID) {
  sendSignal({CredentialSignalKind::UnknownCredential,
              std::move(relyingParty),
              std::move(credentialID),
              {},
              {},
              {},
              {}});
}

void CredentialProviderViewController::reportAllAcceptedPublicKeyCredentials(
    std::string relyingParty, platform::Bytes userHandle,
    std::vector<platform::Bytes> acceptedCredentialIDs) {
  sendSignal({CredentialSignalKind::AllAcceptedCredentials,
              std::move(relyingParty),
              {},
              std::move(userHandle),
              std::move(acceptedCredentialIDs),
              {},
              {}});
}

void CredentialProviderViewController::reportPublicKeyCredentialUpdate(std::string relyingParty,
                                                                       platform::Bytes userHandle,
                                                                       std::string newName,
                                                                       std::string displayName) {
  sendSignal({CredentialSignalKind::CurrentUserDetails,
              std::move(relyingParty),
              {},
              std::move(userHandle),
              {},
              std::move(newName),
              std::move(displayName)});
}

void CredentialProviderViewController::sendSignal(CredentialSignal signal) {
  log("report of the relying party's credentials (" +
      std::string(autofill_provider::variant_name(signal.kind)) + ")");
  auto flow = [](CredentialProviderViewController* self,
                 CredentialSignal report) -> platform::Task<> {
    const std::shared_ptr<AutofillProviderClientProtocol> client = co_await self->getClient();
    client->reportCredentialSignal(std::move(report));
    self->extensionContext()->completeExtensionConfigurationRequest();
  };
  flows_.spawn(flow(this, std::move(signal)));
}

}  // namespace autofill_extension
