/*
 * Builds the controller's own errors and converts them to the platform's form, the one in which
 * they are logged and sent to the system.
 */
#include "autofill_extension/controller/system_errors.hpp"

#include <string>
#include <utility>

namespace autofill_extension {

platform::Error toPlatformError(const QuorvalinError& error) {
  platform::Error converted;
  converted.domain = std::string(kQuorvalinErrorDomain);
  // The enumerator's number is the public code, so renumbering a kind changes what the system
  // receives.
  converted.code = static_cast<std::int64_t>(error.kind());
  converted.userInfo.emplace(platform::NSLocalizedDescriptionKey, error.errorDescription());
  return converted;
}

QuorvalinError internalError(std::string message) {
  return QuorvalinError(autofill_provider::QuorvalinError::internal(std::move(message)));
}

QuorvalinError disconnectedError() {
  return QuorvalinError(autofill_provider::QuorvalinError::disconnected());
}

}  // namespace autofill_extension
