/*
 * Collects the answers to one request and decides which of them counts. Each public completing or
 * cancelling method wraps its arguments in an Outcome and passes it to record, which stores the
 * first in first_ and appends later ones to late_. Both are guarded by mutex_, and the query
 * methods return copies, so a caller can keep the result while other threads go on recording.
 * After storing, record wakes the main run loop and then calls the handler.
 */
#include "platform/authentication_services/extension_context.hpp"

#include <string>
#include <utility>

#include "platform/authentication_services/internal/log_text.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/mutex.hpp"
#include "platform/os_log/os_log.hpp"

namespace platform {
namespace {

using Context = ASCredentialProviderExtensionContext;
using authentication_services_internal::printable;

// The log is created on first use, and C++ makes that initialisation happen once even when several
// threads arrive together.
os_log_t context_log() {
  static const os_log_t log = os_log_create("com.quorvalin.platform", "authentication-services");
  return log;
}

template <class Credential>
std::string describe_relying_party(const std::shared_ptr<const Credential>& credential) {
  // A provider may complete with a null credential; that is still recorded as an outcome, so the
  // description has to cope with it.
  return credential == nullptr ? "(nil)" : "rp=" + printable(credential->relyingParty());
}

// The call that produced `outcome`, by its selector, with what identifies it; no secret material.
std::string describe(const Context::Outcome& outcome) {
  struct Describe {
    std::string operator()(const Context::RegistrationCompleted& c) const {
      return "completeRegistrationRequestWithSelectedPasskeyCredential: " +
             describe_relying_party(c.credential);
    }
    std::string operator()(const Context::AssertionCompleted& c) const {
      return "completeAssertionRequestWithSelectedPasskeyCredential: " +
             describe_relying_party(c.credential);
    }
    std::string operator()(const Context::ConfigurationCompleted&) const {
      return "completeExtensionConfigurationRequest";
    }
    std::string operator()(const Context::Cancelled& c) const {
      return "cancelRequestWithError: " + c.error.description();
    }
  };
  // Each alternative of Outcome needs an overload in Describe; adding one without it stops the
  // build here.
  return std::visit(Describe{}, outcome);
}

}  // namespace

void Context::completeRegistrationRequest(
    std::shared_ptr<const ASPasskeyRegistrationCredential> credential,
    CompletionHandler completionHandler) {
  record(RegistrationCompleted{std::move(credential)}, completionHandler);
}

void Context::completeAssertionRequest(
    std::shared_ptr<const ASPasskeyAssertionCredential> credential,
    CompletionHandler completionHandler) {
  record(AssertionCompleted{std::move(credential)}, completionHandler);
}

void Context::completeExtensionConfigurationRequest() {
  record(ConfigurationCompleted{}, {});
}

void Context::cancelRequest(Error error) {
  record(Cancelled{std::move(error)}, {});
}

std::optional<Context::Outcome> Context::outcome() const {
  platform::MutexLock lock(mutex_);
  return first_;
}

bool Context::isFinished() const {
  platform::MutexLock lock(mutex_);
  return first_.has_value();
}

std::vector<Context::Outcome> Context::lateOutcomes() const {
  platform::MutexLock lock(mutex_);
  return late_;
}

void Context::record(Outcome outcome, const CompletionHandler& handler) {
  bool already_ended = false;
  {
    platform::MutexLock lock(mutex_);
    // Testing and storing under one lock lets exactly one of several racing calls become the first
    // outcome.
    if (!first_.has_value()) {
      first_ = std::move(outcome);
    } else {
      already_ended = true;
      // Written under the lock so that the log lists late calls in the order they are recorded.
      os_log_with_type(context_log(), OsLogType::Error,
                       describe(outcome) + " arrived after the request ended (late call " +
                           std::to_string(late_.size() + 1) + "; it ended with " +
                           describe(*first_) + ")");
      late_.push_back(std::move(outcome));
    }
  }
  // Done after the lock is released, so a main thread that wakes to check the outcome does not
  // have to wait for this one. The outcome is already stored by then.
  RunLoop::main().wake();
  // Outside the lock: the handler may call into this context again.
  if (handler) {
    handler(already_ended);
  }
}

}  // namespace platform
