// getClient: find or launch the desktop application, then connect with up to 20 attempts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/foundation/path_ops.hpp"

namespace autofill_extension {

namespace {

constexpr std::int64_t kConnectionAttempts = 20;
// Attempt n waits 500 ms plus n times 100 ns before its status is read: 500.0001 ms for the first,
// 500.002 ms for the twentieth. Twenty attempts therefore take a little over ten seconds, and up
// to two seconds more if each one uses its second chance.
constexpr std::chrono::nanoseconds kAttemptPause{500'000'000};
constexpr std::chrono::nanoseconds kAttemptPausePerAttempt{100};
constexpr std::chrono::milliseconds kSecondChance{100};

// The application bundle that contains the extension: <app>/Contents/PlugIns/<ext>.appex.
std::string desktopApplicationURL(const std::string& extensionBundleURL) {
  std::string url = extensionBundleURL;
  // Each pass drops one component: X.app/Contents/PlugIns/Y.appex becomes X.app/Contents/PlugIns,
  // then X.app/Contents, then X.app. The count must match the depth at which the extension is
  // embedded.
  for (int i = 0; i < 3; ++i) {
    url = platform::delete_last_path_component(url);
  }
  // isRunning resolves links on its side too; the two paths are compared as plain strings, so both
  // need the same form.
  return platform::resolve_symlinks(url);
}

bool isRunning(const std::string& applicationURL) {
  for (const auto& application : platform::Workspace::sharedWorkspace().runningApplications()) {
    const auto& bundleURL = application.bundleURL();
    if (bundleURL && platform::resolve_symlinks(*bundleURL) == applicationURL) {
      return true;
    }
  }
  return false;
}

}  // namespace

platform::Task<void> CredentialProviderViewController::launchDesktopIfNeeded() {
  const std::string applicationURL = desktopApplicationURL(extensionBundle().bundle_url());
  if (isRunning(applicationURL)) {
    co_return;
  }
  logDefault(logger_, "Quorvalin Desktop not running, attempting to launch {}", applicationURL);
  // The lambdas hold copies of the logger and the path instead of `this`, so the completion
  // handler does not need the controller to exist when it runs.
  const platform::os_log_t logger = logger_;
  auto launch = [logger, applicationURL](std::function<void(bool)> resume) {
    platform::Workspace::sharedWorkspace().openApplication(
        applicationURL, platform::OpenConfiguration{},
        [logger, resume](std::shared_ptr<platform::RunningApplication>,
                         std::optional<platform::Error> error) {
          if (error) {
            logError(logger, "Failed to launch Quorvalin Desktop: {}",
                     error->localizedDescription());
          } else {
            logDefault(logger, "Successfully launched Quorvalin Desktop");
          }
          // Must be reached after a failure as well as after a success, or the waiting flow would
          // stay suspended.
          resume(!error);
        });
  };
  // A failed launch is only logged: connecting goes on either way.
  co_await platform::withCompletion<bool>(std::move(launch));
}

platform::Task<std::shared_ptr<AutofillProviderClientProtocol>>
CredentialProviderViewController::getClient() {
  // A stored client is returned as it is, without a look at its present status and without a new
  // launch check.
  if (client_) {
    co_return client_;
  }
  initializeCoreLogging();
  co_await launchDesktopIfNeeded();

  log("Connecting to Quorvalin over IPC");
  std::shared_ptr<AutofillProviderClientProtocol> client;
  bool connected = false;
  // The loop has no condition of its own; it ends inside, on a connected client or after the
  // twentieth attempt.
  for (std::int64_t attempt = 1;; ++attempt) {
    logDefault(logger_, "Connection attempt {}", attempt);
    // Each attempt starts over with a new client and lets go of the one before.
    client = connectCore();
    co_await platform::sleep(kAttemptPause + kAttemptPausePerAttempt * attempt);

    const ConnectionStatus firstReading = client->getConnectionStatus();
    const std::string_view firstText = autofill_provider::status_text(firstReading);
    logDefault(logger_, "Connection attempt {}, status: {}", attempt, firstText);
    ConnectionStatus deciding = firstReading;
    // Only a client that is still connecting gets a second reading, 100 ms later. That reading
    // decides the attempt, while the log lines go on showing the first one.
    if (firstReading == ConnectionStatus::Connecting) {
      co_await platform::sleep(kSecondChance);
      deciding = client->getConnectionStatus();
    }

    if (deciding == ConnectionStatus::Connected) {
      connected = true;
      if (firstReading == ConnectionStatus::Connected) {
        logDefault(logger_, "Successfully connected to Quorvalin (attempt {})", attempt);
      }
      break;
    }
    if (attempt >= kConnectionAttempts) {
      logError(logger_, "Failed to connect after {} attempts, final status: {}",
               kConnectionAttempts, firstText);
      break;
    }
    log("Retrying connection");
  }
  // Stored after a failure too, so later calls return this client at once instead of going through
  // twenty more attempts. The flag beside it tells the two cases apart.
  client_ = client;
  storedConnectedClient_ = connected;
  co_return client;
}

}  // namespace autofill_extension
