#pragma once
// The system's road for a sign-in with an identity the user picked from the suggestions: the
// request goes first to the extension without user interface
// (provideCredentialWithoutUserInteraction); when the extension declines it with
// ASExtensionErrorDomain code 100 (user interaction required), that controller goes and the same
// request goes to a new controller's prepareInterfaceToProvideCredential, which asks the desktop
// for the assertion of exactly that credential. Main thread only.

#include <memory>

#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/appkit/view.hpp"
#include "platform/authentication_services/credential_requests.hpp"

namespace browser_host {

// Serves `request` as above, each controller's view in `window`. Returns the controller whose
// extension context ends the request: the second, or the first when it did not decline with
// code 100 (its outcome is then the answer).
std::shared_ptr<autofill_extension::CredentialProviderViewController> serve_picked_identity(
    const std::shared_ptr<const platform::ASPasskeyCredentialRequest>& request,
    const std::shared_ptr<platform::Window>& window);

}  // namespace browser_host
