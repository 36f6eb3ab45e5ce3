// The provider enabled in the system settings, and the password lists this provider declines.

#include <chrono>
#include <memory>

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/authentication_services/extension_errors.hpp"
#include "platform/foundation/localized_string.hpp"

namespace autofill_extension {

namespace {
constexpr std::string_view kConfigurationMessageKey = "autofillConfigurationMessage";
// For translators: "Message shown when Quorvalin is enabled in system settings".
constexpr std::chrono::seconds kConfigurationCompletionDelay{2};
}  // namespace

void CredentialProviderViewController::prepareInterfaceForExtensionConfiguration() {
  view()->setHidden(false);
  if (const auto label = statusLabel()) {
    label->setStringValue(platform::localizedString(extensionBundle(), kConfigurationMessageKey,
                                                    /*value=*/"", /*table=*/""));
  } else {
    logError(logger_, "statusLabel is not connected in the interface file {}", kInterfaceFileName);
  }

  auto flow = [](CredentialProviderViewController* self) -> platform::Task<> {
    const std::shared_ptr<AutofillProviderClientProtocol> client = co_await self->getClient();
    client->sendNativeStatus("request-sync", "");
  };
  flows_.spawn(flow(this));

  // The configuration interface closes after two seconds whether or not the connection is up.
  platform::DispatchQueue::main().asyncAfter(
      platform::DispatchTime::now() + kConfigurationCompletionDelay, [weak = weakSelf()] {
        if (auto self = weak.lock()) {
          self->extensionContext()->completeExtensionConfigurationRequest();
        }
      });
}

void CredentialProviderViewController::prepareCredentialList(
    const std::vector<platform::ASCredentialServiceIdentifier>& /*serviceIdentifiers*/) {
  log("prepareCredentialList(password) called; passwords are not supported");
  extensionContext()->cancelRequest(
      platform::makeExtensionError(platform::ASExtensionErrorCode::UserCanceled));
}

}  // namespace autofill_extension
