#pragma once
// The system's side of one request: the extension's principal class created as the system creates
// it, one entry point called, the main run loop run until the extension context has ended the
// request, and the controller destroyed.

#include <functional>
#include <memory>
#include <string>

#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/authentication_services/extension_context.hpp"

namespace quorvalin_autofill {

using Outcome = platform::ASCredentialProviderExtensionContext::Outcome;
using EntryPoint = std::function<void(autofill_extension::CredentialProviderViewController&)>;

// Runs `entryPoint` on a new controller whose view sits in `window` (none: no window). While the
// request takes longer than a moment and standard error is a terminal, a line there says what it
// waits for (`waitingFor`). Returns the context's first outcome. An interface file that does not
// load ends the request before the entry point runs: the file and the reason on standard error,
// and an error of the domain "quorvalin-autofill" as the outcome. A request that ends with
// Disconnected after a launch of the desktop says on standard error why that launch never
// answered.
Outcome runExtension(const EntryPoint& entryPoint, std::shared_ptr<platform::Window> window,
                     const std::string& waitingFor);

}  // namespace quorvalin_autofill
