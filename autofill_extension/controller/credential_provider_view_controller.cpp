// The controller's lifecycle, its view callbacks, the connection monitor and the request
// time-out. The request flows are in their own files.

#include "autofill_extension/controller/credential_provider_view_controller.hpp"

#include <chrono>
#include <utility>

#include "autofill_extension/boundary/fatal_error.hpp"
#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/system_errors.hpp"
#include "platform/foundation/run_loop.hpp"

namespace autofill_extension {

namespace {
constexpr double kMonitorIntervalSeconds = 1.0;
// The log text in createTimer repeats this number, so the two have to be changed together.
constexpr std::chrono::seconds kRequestTimeout{600};
}  // namespace

CredentialProviderViewController::CredentialProviderViewController()
    : logger_(controllerLogger()), inFlight_(std::make_shared<InFlightRequest>()) {}

// The run loop holds the timer too, so dropping the pointer alone would leave it firing every
// second with nothing to check.
CredentialProviderViewController::~CredentialProviderViewController() {
  log("deinitializing extension");
  if (connectionMonitorTimer_) {
    connectionMonitorTimer_->invalidate();
    connectionMonitorTimer_.reset();
  }
}

// Separate from the constructor because setupConnectionMonitoring calls shared_from_this, which
// throws std::bad_weak_ptr until a shared_ptr owns the object. Create the controller in a
// shared_ptr, then call this.
void CredentialProviderViewController::init() {
  log("initializing extension");
  // The qualified name picks the base version; an unqualified call would reach the override below,
  // which stops the process.
  ASCredentialProviderViewController::initWithNibName(std::string(kInterfaceFileName),
                                                      extensionBundle());
  setupConnectionMonitoring();
}

void CredentialProviderViewController::initWithCoder(const platform::Coder& /*coder*/) {
  fatal_error("init(coder:) has not been implemented", SourceLocation::current());
}

void CredentialProviderViewController::initWithNibName(std::optional<std::string> /*nibName*/,
                                                       std::optional<platform::Bundle> /*bundle*/) {
  fatal_error("init(nibName:bundle:) has not been implemented", SourceLocation::current());
}

void CredentialProviderViewController::viewDidLoad() {
  ASCredentialProviderViewController::viewDidLoad();
  // Stays hidden until a flow with something to show reveals it, as the configuration flow does.
  view()->setHidden(true);
}

void CredentialProviderViewController::viewWillDisappear() {
  ASCredentialProviderViewController::viewWillDisappear();
  // Empty when no request is in flight, which includes a request whose callback has already run
  // its finish action.
  const std::optional<std::string> context = inFlight_->take();
  if (!context) {
    return;
  }
  logDefault(logger_, "View disappearing with in-flight request, cancelling {}", *context);
  if (client_) {
    client_->cancelRequest(*context);
  }
}

// Stores the outlet even when the view has the wrong type: the cast then gives null, the outlet
// becomes null and the result is false. Names not handled here go to the base class.
bool CredentialProviderViewController::setOutlet(std::string_view name,
                                                 const std::shared_ptr<platform::View>& view) {
  if (name == "statusLabel") {
    auto label = std::dynamic_pointer_cast<platform::TextField>(view);
    setStatusLabel(label);
    return label != nullptr;
  }
  if (name == "logoImageView") {
    auto image = std::dynamic_pointer_cast<platform::ImageView>(view);
    setLogoImageView(image);
    return image != nullptr;
  }
  return ASCredentialProviderViewController::setOutlet(name, view);
}

void CredentialProviderViewController::initializeCoreLogging() {
  initializeLogging();
}

std::shared_ptr<AutofillProviderClientProtocol> CredentialProviderViewController::connectCore() {
  return AutofillProviderClient::connect();
}

platform::Bundle CredentialProviderViewController::extensionBundle() const {
  return platform::Bundle::main_bundle();
}

std::weak_ptr<CredentialProviderViewController> CredentialProviderViewController::weakSelf() {
  return std::static_pointer_cast<CredentialProviderViewController>(shared_from_this());
}

void CredentialProviderViewController::log(std::string_view text) const {
  logMessage(logger_, platform::OsLogType::Default, text);
}

// Captures the in-flight record weakly and not the controller, so a late callback neither extends
// the controller's life nor touches it; if the record is gone, it does nothing.
OnFinish CredentialProviderViewController::onFinishAction() const {
  return [weak = std::weak_ptr<InFlightRequest>(inFlight_)] {
    if (auto inFlight = weak.lock()) {
      inFlight->clear();
    }
  };
}

void CredentialProviderViewController::setupConnectionMonitoring() {
  connectionMonitorTimer_ = platform::Timer::scheduledTimer(kMonitorIntervalSeconds, true,
                                                            [weak = weakSelf()](platform::Timer&) {
                                                              if (auto self = weak.lock()) {
                                                                self->checkConnectionStatus();
                                                              }
                                                            });
  // Common modes keep the checks going while the run loop tracks events or runs a modal panel,
  // when a default-mode timer is held back.
  platform::RunLoop::current().addTimer(connectionMonitorTimer_, platform::RunLoopMode::Common);
  checkConnectionStatus();
}

void CredentialProviderViewController::checkConnectionStatus() {
  if (!client_) {
    return;
  }
  const ConnectionStatus status = client_->getConnectionStatus();
  // A connection that getClient saw established and that ended before this first look reads as
  // unchanged from the initial Disconnected; it is a loss all the same, and the request it carried
  // would otherwise wait for its time-out (the core leaves waiting callbacks uncalled).
  const bool lostBeforeFirstLook =
      std::exchange(storedConnectedClient_, false) && status == ConnectionStatus::Disconnected;
  // With the stored status still Disconnected and the flag set, a Disconnected reading passes this
  // test and cancels the request. The exchange has cleared the flag by then, so the next tick
  // returns here and the loss is reported once.
  if (status == lastConnectionStatus_ && !lostBeforeFirstLook) {
    return;
  }
  if (status == ConnectionStatus::Connected) {
    log("Connection status changed: Connected");
    lastConnectionStatus_ = ConnectionStatus::Connected;
    return;
  }
  log("Connection status changed: Disconnected");
  lastConnectionStatus_ = status;
  if (status == ConnectionStatus::Disconnected) {
    extensionContext()->cancelRequest(toPlatformError(disconnectedError()));
  }
}

// Starts the countdown at once and returns the work item so that whoever finishes the request can
// cancel it. On expiry only the system's request is cancelled; the in-flight record stays, so
// viewWillDisappear can still cancel the request in the core.
std::shared_ptr<platform::DispatchWorkItem> CredentialProviderViewController::createTimer() {
  auto item = std::make_shared<platform::DispatchWorkItem>([weak = weakSelf()] {
    if (auto self = weak.lock()) {
      self->log("The operation timed out after 600 seconds");
      self->extensionContext()->cancelRequest(
          toPlatformError(internalError("The operation timed out")));
    }
  });
  platform::DispatchQueue::main().asyncAfter(platform::DispatchTime::now() + kRequestTimeout, item);
  return item;
}

}  // namespace autofill_extension
