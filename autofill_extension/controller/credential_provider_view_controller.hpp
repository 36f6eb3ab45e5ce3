#pragma once
// CredentialProviderViewController: the extension's principal class. The system creates one with
// allocInit, loads its view (viewDidLoad), calls one request operation on the main thread, and
// destroys it when the request has ended.
//
// Every operation, the connection monitor, the request time-outs and the asynchronous request
// flows run on the main thread. A request's callback object runs on the core's worker thread (or
// on the main thread, inside the request call, for an immediate failure); it touches the
// controller only through the in-flight request context.
//
// The request flows live in the controller's task scope: destroying the controller ends the flows
// that have not yet reached the core. A request already handed to the core keeps its callback,
// which still ends the system's request.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autofill_extension/boundary/autofill_provider_client.hpp"
#include "autofill_extension/controller/in_flight_request.hpp"
#include "autofill_extension/controller/request_callbacks.hpp"
#include "platform/appkit/view.hpp"
#include "platform/authentication_services/credential_provider_view_controller.hpp"
#include "platform/concurrency/task.hpp"
#include "platform/dispatch/dispatch.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/timer.hpp"
#include "platform/os_log/os_log.hpp"

namespace autofill_extension {

class CredentialProviderViewController : public platform::ASCredentialProviderViewController {
 public:
  // The interface file the view comes from, in the extension's bundle.
  static constexpr std::string_view kInterfaceFileName = "CredentialProviderViewController";

  CredentialProviderViewController();
  // dealloc: logs, invalidates the monitor timer; the client is released with the controller.
  ~CredentialProviderViewController() override;

  // Outlets, set from the interface file; held weakly (the view tree owns them).
  std::shared_ptr<platform::TextField> statusLabel() const { return statusLabel_.lock(); }
  void setStatusLabel(const std::shared_ptr<platform::TextField>& label) { statusLabel_ = label; }
  std::shared_ptr<platform::ImageView> logoImageView() const { return logoImageView_.lock(); }
  void setLogoImageView(const std::shared_ptr<platform::ImageView>& view) { logoImageView_ = view; }

  // The system's operations.
  void init() override;
  // Not supported: the system creates the controller only through init. Programming faults.
  void initWithCoder(const platform::Coder& coder) override;
  void initWithNibName(std::optional<std::string> nibName,
                       std::optional<platform::Bundle> bundle) override;
  void viewDidLoad() override;
  void viewWillDisappear() override;
  void prepareInterfaceForExtensionConfiguration() override;
  void provideCredentialWithoutUserInteraction(
      std::shared_ptr<const platform::ASCredentialRequest> request) override;
  void prepareInterfaceToProvideCredential(
      std::shared_ptr<const platform::ASCredentialRequest> request) override;
  void prepareInterfaceForPasskeyRegistration(
      std::shared_ptr<const platform::ASCredentialRequest> registrationRequest) override;
  void prepareCredentialList(
      const std::vector<platform::ASCredentialServiceIdentifier>& serviceIdentifiers) override;
  void prepareCredentialList(
      const std::vector<platform::ASCredentialServiceIdentifier>& serviceIdentifiers,
      std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> requestParameters)
      override;
  // Each report goes to the desktop application as one CredentialSignal, once a client is
  // connected; then the request ends (signal_flow.cpp).
  void reportUnknownPublicKeyCredential(std::string relyingParty,
                                        platform::Bytes credentialID) override;
  void reportAllAcceptedPublicKeyCredentials(
      std::string relyingParty, platform::Bytes userHandle,
      std::vector<platform::Bytes> acceptedCredentialIDs) override;
  void reportPublicKeyCredentialUpdate(std::string relyingParty, platform::Bytes userHandle,
                                       std::string newName, std::string displayName) override;

  // The internal operations the flows share.
  //
  // The controller's one client: the stored one, or else (launching the desktop application when
  // it is not running) the last of up to 20 connection attempts, connected or not.
  platform::Task<std::shared_ptr<AutofillProviderClientProtocol>> getClient();
  // The requesting window's position, sampled until it stays put.
  platform::Task<WindowDetails> getWindowDetails();
  void setupConnectionMonitoring();
  void checkConnectionStatus();
  // The request's 600-second time-out, scheduled on the main queue.
  std::shared_ptr<platform::DispatchWorkItem> createTimer();

  // For tests and diagnostics.
  std::optional<std::string> inFlightRequestContext() const { return inFlight_->current(); }
  ConnectionStatus lastConnectionStatus() const { return lastConnectionStatus_; }
  const std::shared_ptr<platform::Timer>& connectionMonitorTimer() const {
    return connectionMonitorTimer_;
  }
  const std::shared_ptr<AutofillProviderClientProtocol>& client() const { return client_; }

 protected:
  // Where the controller meets the core. A test overrides these to hand in another
  // implementation of the client protocol.
  virtual void initializeCoreLogging();
  virtual std::shared_ptr<AutofillProviderClientProtocol> connectCore();
  // The extension's own bundle (the interface file, the strings, and the desktop application
  // around it). Default: the main bundle.
  virtual platform::Bundle extensionBundle() const;

  bool setOutlet(std::string_view name, const std::shared_ptr<platform::View>& view) override;

 private:
  std::weak_ptr<CredentialProviderViewController> weakSelf();
  void log(std::string_view text) const;
  // A request callback's onFinish: clears the in-flight context while the controller lives.
  OnFinish onFinishAction() const;
  // A request operation of the core client.
  template <class Record, class Callback>
  using CoreRequest = void (AutofillProviderClientProtocol::*)(Record, std::shared_ptr<Callback>);
  // The steps each serving flow takes once the system's request was examined: the window
  // position, a fresh request context, the client, the context in flight, then `coreRequest` with
  // a RequestCallback<Answer> (request_callbacks.hpp). In serving_flow.hpp.
  template <class Answer, class Record, class Callback>
  platform::Task<> servingFlow(Record record,
                               std::shared_ptr<platform::DispatchWorkItem> timeoutTimer,
                               CoreRequest<Record, Callback> coreRequest);
  // Sends `signal` once a client is connected, then completes the request.
  void sendSignal(CredentialSignal signal);
  // The running-or-launch step of getClient.
  platform::Task<void> launchDesktopIfNeeded();
  platform::CGRect currentWindowFrame();

  platform::os_log_t logger_;
  std::weak_ptr<platform::TextField> statusLabel_;
  std::weak_ptr<platform::ImageView> logoImageView_;
  std::shared_ptr<AutofillProviderClientProtocol> client_;
  std::shared_ptr<platform::Timer> connectionMonitorTimer_;
  ConnectionStatus lastConnectionStatus_ = ConnectionStatus::Disconnected;
  // Set when getClient stores a client it saw connected; cleared by the monitor's next look.
  bool storedConnectedClient_ = false;
  std::shared_ptr<InFlightRequest> inFlight_;
  // Last, so that the flows go before the state they use.
  platform::TaskScope flows_;
};

}  // namespace autofill_extension
