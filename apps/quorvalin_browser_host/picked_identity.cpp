/*
 * Tries a picked identity on a controller without user interface and, when that one asks for
 * interaction, repeats the same request on a fresh controller that prepares one.
 */
#include "apps/quorvalin_browser_host/picked_identity.hpp"

#include <variant>

#include "apps/quorvalin_browser_host/host_log.hpp"
#include "platform/appkit/view_controller.hpp"
#include "platform/authentication_services/extension_errors.hpp"

namespace browser_host {

namespace {

using Controller = autofill_extension::CredentialProviderViewController;
using Context = platform::ASCredentialProviderExtensionContext;

std::shared_ptr<Controller> controller_in(const std::shared_ptr<platform::Window>& window) {
  auto controller = platform::allocInit<Controller>();
  controller->view()->setWindow(window);  // loads the view: viewDidLoad
  return controller;
}

// True only for a cancellation with both the system's error domain and the interaction code. The
// caller asks once, right after the call returns; a context without an outcome yet counts as not
// declined, and the first controller is kept.
bool declined_for_interaction(const Context& context) {
  const auto outcome = context.outcome();
  const auto* cancelled = outcome ? std::get_if<Context::Cancelled>(&*outcome) : nullptr;
  return cancelled != nullptr && cancelled->error.domain == platform::ASExtensionErrorDomain &&
         cancelled->error.code ==
             static_cast<std::int64_t>(platform::ASExtensionErrorCode::UserInteractionRequired);
}

}  // namespace

std::shared_ptr<Controller> serve_picked_identity(
    const std::shared_ptr<const platform::ASPasskeyCredentialRequest>& request,
    const std::shared_ptr<platform::Window>& window) {
  auto first = controller_in(window);
  first->provideCredentialWithoutUserInteraction(request);
  if (!declined_for_interaction(*first->extensionContext())) {
    return first;
  }
  log_default(
      "the request without user interface was declined (code 100): preparing the "
      "interface for the picked identity");
  // Ended and released before the second is made, so that this function never holds two
  // controllers on one window.
  first->viewWillDisappear();
  first.reset();
  auto second = controller_in(window);
  second->prepareInterfaceToProvideCredential(request);
  return second;
}

}  // namespace browser_host
