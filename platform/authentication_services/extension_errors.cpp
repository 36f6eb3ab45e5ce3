/*
 * Turns an extension error code into an Error with empty user information.
 */
#include "platform/authentication_services/extension_errors.hpp"

namespace platform {

Error makeExtensionError(ASExtensionErrorCode code) {
  return Error{ASExtensionErrorDomain, static_cast<std::int64_t>(code), {}};
}

}  // namespace platform
