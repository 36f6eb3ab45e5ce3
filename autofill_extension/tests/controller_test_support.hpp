#pragma once
// The controller's own tests: the harness of testing/ and a client of the core whose answers the
// test decides.

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/foundation/run_loop.hpp"
#include "testing/controller_harness.hpp"

namespace autofill_extension::controller_testing {

// A client of the core as the test scripts it. Status readings come from `readings` in order, the
// last one repeating; each reading's time on the run loop's clock is kept. Requests are recorded
// with their callbacks, for the test to answer. Thread-safe.
class FakeClient : public AutofillProviderClientProtocol {
 public:
  explicit FakeClient(std::vector<ConnectionStatus> readings = {ConnectionStatus::Connected})
      : readings_(std::move(readings)) {}

  ConnectionStatus getConnectionStatus() override {
    std::lock_guard lock(mutex_);
    readingTimes.push_back(platform::RunLoop::main().now());
    const std::size_t index = std::min(next_reading_, readings_.size() - 1);
    ++next_reading_;
    return readings_[index];
  }
  // Later readings return `status`.
  void setStatus(ConnectionStatus status) {
    std::lock_guard lock(mutex_);
    readings_ = {status};
    next_reading_ = 0;
  }

  void preparePasskeyRegistration(
      PasskeyRegistrationRequest request,
      std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> callback) override {
    registration = std::move(request);
    registrationCallback = std::move(callback);
  }
  void preparePasskeyAssertion(
      PasskeyAssertionRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) override {
    assertion = std::move(request);
    assertionCallback = std::move(callback);
  }
  void preparePasskeyAssertionWithoutUserInterface(
      PasskeyAssertionWithoutUserInterfaceRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) override {
    assertionWithoutUserInterface = std::move(request);
    assertionCallback = std::move(callback);
  }
  void cancelRequest(std::string context) override { cancelled.push_back(std::move(context)); }
  void reportCredentialSignal(CredentialSignal signal) override {
    signals.push_back(std::move(signal));
  }
  void sendNativeStatus(std::string key, std::string value) override {
    nativeStatuses.emplace_back(std::move(key), std::move(value));
  }

  std::vector<platform::MonotonicTime> readingTimes;
  std::optional<PasskeyRegistrationRequest> registration;
  std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> registrationCallback;
  std::optional<PasskeyAssertionRequest> assertion;
  std::optional<PasskeyAssertionWithoutUserInterfaceRequest> assertionWithoutUserInterface;
  std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> assertionCallback;
  std::vector<std::string> cancelled;
  std::vector<CredentialSignal> signals;
  std::vector<std::pair<std::string, std::string>> nativeStatuses;

 private:
  std::mutex mutex_;
  std::vector<ConnectionStatus> readings_;
  std::size_t next_reading_ = 0;
};

}  // namespace autofill_extension::controller_testing
