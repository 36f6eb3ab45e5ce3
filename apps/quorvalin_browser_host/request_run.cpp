/*
 * Carries one request from its ceremony to its answer message. The constructor puts a controller
 * in the window and starts it, finished() reports when the controller's extension context has an
 * end, and finish() or cancel() then ends the controller and returns the answer. The context is
 * kept in a member of its own because the outcome is read after the controller has been released.
 */
#include "apps/quorvalin_browser_host/request_run.hpp"

#include <cassert>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/picked_identity.hpp"
#include "apps/quorvalin_browser_host/signal_report.hpp"
#include "platform/appkit/view_controller.hpp"
#include "platform/os_log/os_log.hpp"
#include "webauthn/responses.hpp"

namespace browser_host {

using Context = platform::ASCredentialProviderExtensionContext;

namespace {

// The last branch serves the configuration ceremony. A sign-in with a picked identity does not
// come here, as the constructor hands it to serve_picked_identity.
void start(autofill_extension::CredentialProviderViewController& controller,
           const Ceremony& ceremony) {
  if (const auto* registration = std::get_if<RegistrationCeremony>(&ceremony)) {
    controller.prepareInterfaceForPasskeyRegistration(registration->request);
  } else if (const auto* sign_in = std::get_if<SignInCeremony>(&ceremony)) {
    controller.prepareCredentialList(sign_in->service_identifiers, sign_in->parameters);
  } else if (const auto* report = std::get_if<SignalCeremony>(&ceremony)) {
    report_signal(controller, report->signal);
  } else {
    controller.prepareInterfaceForExtensionConfiguration();
  }
}

// The response must carry the client data made with the ceremony: a WebAuthn signature covers its
// hash, so a text built anew might not verify. Empty for ceremonies that have none.
std::string client_data_of(const Ceremony& ceremony) {
  if (const auto* registration = std::get_if<RegistrationCeremony>(&ceremony)) {
    return registration->client_data_json;
  }
  if (const auto* sign_in = std::get_if<SignInCeremony>(&ceremony)) {
    return sign_in->client_data_json;
  }
  return {};
}

}  // namespace

RequestRun::RequestRun(std::string id, Ceremony ceremony, std::shared_ptr<platform::Window> window)
    : id_(std::move(id)), ceremony_(std::move(ceremony)) {
  // Looks at the member, as the parameter has been moved from.
  const auto* sign_in = std::get_if<SignInCeremony>(&ceremony_);
  if (sign_in && sign_in->identity_request) {
    controller_ = serve_picked_identity(sign_in->identity_request, window);
    context_ = controller_->extensionContext();
    return;
  }
  controller_ = platform::allocInit<autofill_extension::CredentialProviderViewController>();
  controller_->view()->setWindow(std::move(window));  // loads the view: viewDidLoad
  context_ = controller_->extensionContext();
  start(*controller_, ceremony_);
}

RequestRun::~RequestRun() {
  end();
}

bool RequestRun::finished() const {
  return context_->isFinished();
}

std::string RequestRun::finish() {
  assert(finished());
  // Must be read before end(), which releases the controller that owns the label and the client.
  if (std::holds_alternative<ConfigurationCeremony>(ceremony_)) {
    // What the configuration view shows, and whether its connection came up by the time the
    // configuration completed.
    const auto label = controller_->statusLabel();
    configuration_message_ = label ? label->stringValue() : std::string();
    const auto& client = controller_->client();
    desktop_reachable_ =
        client && client->getConnectionStatus() == autofill_extension::ConnectionStatus::Connected;
  }
  end();
  return answer_for_outcome();
}

// Does not look at the context, so the page gets the cancelled error even if an outcome had
// already arrived.
std::string RequestRun::cancel() {
  end();
  return error_answer(id_,
                      host_error(HostErrorCode::CancelledByPage, "the page cancelled the request"));
}

// Runs its steps once: after finish() or cancel() the controller is null, and the destructor's
// call does nothing.
void RequestRun::end() {
  if (!controller_) {
    return;
  }
  controller_->viewWillDisappear();
  controller_.reset();
}

std::string RequestRun::answer_for_outcome() const {
  // REQUIRES: the context has an outcome; finish(), the only caller, asserts that the run is
  // finished.
  const Context::Outcome outcome = *context_->outcome();
  if (const auto* registered = std::get_if<Context::RegistrationCompleted>(&outcome)) {
    auto json =
        webauthn::registration_response_json(client_data_of(ceremony_), *registered->credential);
    if (!json) {
      return error_answer(id_, host_error(HostErrorCode::MalformedCredential,
                                          "the credential is malformed: " + json.error()));
    }
    return result_answer(id_, json.value());
  }
  if (const auto* asserted = std::get_if<Context::AssertionCompleted>(&outcome)) {
    return result_answer(id_, webauthn::authentication_response_json(client_data_of(ceremony_),
                                                                     *asserted->credential));
  }
  if (const auto* cancelled = std::get_if<Context::Cancelled>(&outcome)) {
    return error_answer(id_, from_system_error(cancelled->error));
  }
  // Neither a credential nor a cancellation: a signal has nothing to return and answers with an
  // empty object, and what remains is answered as a status with the values finish() stored.
  if (std::holds_alternative<SignalCeremony>(ceremony_)) {
    return result_answer(id_, "{}");
  }
  return status_answer(id_, desktop_reachable_, configuration_message_.value_or(""));
}

}  // namespace browser_host
