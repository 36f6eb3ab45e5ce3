#pragma once
// ASCredentialProviderExtensionContext: how a provider ends the system's request.
//
// The first call ends the request; it is the outcome the host reports. Later calls (the platform
// allows a late answer after a time-out, for example) are recorded in order and logged as arriving
// after the request ended; none is lost and none fails. Each late call is written to the OS log
// (subsystem "com.quorvalin.platform", category "authentication-services", type error) in the
// order in which it is recorded.
//
// Thread-safety: every method may be called from any thread. Each call wakes the main run loop.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/authentication_services/credentials.hpp"
#include "platform/export.hpp"
#include "platform/foundation/error.hpp"
#include "platform/mutex.hpp"

namespace platform {

class PLATFORM_EXPORT ASCredentialProviderExtensionContext {
 public:
  struct RegistrationCompleted {
    std::shared_ptr<const ASPasskeyRegistrationCredential> credential;
  };
  struct AssertionCompleted {
    std::shared_ptr<const ASPasskeyAssertionCredential> credential;
  };
  struct ConfigurationCompleted {};
  struct Cancelled {
    Error error;
  };
  using Outcome =
      std::variant<RegistrationCompleted, AssertionCompleted, ConfigurationCompleted, Cancelled>;
  // Called once, on the calling thread before the completing method returns and without the
  // context's lock held, with whether the request had already ended (true for a late call).
  using CompletionHandler = std::function<void(bool)>;

  // completeRegistrationRequestWithSelectedPasskeyCredential:completionHandler:.
  void completeRegistrationRequest(
      std::shared_ptr<const ASPasskeyRegistrationCredential> credential,
      CompletionHandler completionHandler = {});
  // completeAssertionRequestWithSelectedPasskeyCredential:completionHandler:.
  void completeAssertionRequest(std::shared_ptr<const ASPasskeyAssertionCredential> credential,
                                CompletionHandler completionHandler = {});
  // completeExtensionConfigurationRequest.
  void completeExtensionConfigurationRequest();
  // cancelRequestWithError:.
  void cancelRequest(Error error);

  // For the host: the first outcome, once there is one.
  std::optional<Outcome> outcome() const;
  bool isFinished() const;
  // Every call after the first, in order.
  std::vector<Outcome> lateOutcomes() const;

 private:
  void record(Outcome outcome, const CompletionHandler& handler);

  mutable platform::Mutex mutex_;
  std::optional<Outcome> first_ GUARDED_BY(mutex_);
  std::vector<Outcome> late_ GUARDED_BY(mutex_);
};

}  // namespace platform
