/*
 * Builds the error a page sees from one of two sources: a system error keeps its own domain and
 * code and gets its DOMException name from the webauthn library, while a host error gets its name
 * from the code and the host's domain. Only the first kind can carry a reason.
 */
#include "apps/quorvalin_browser_host/browser_error.hpp"

#include "platform/authentication_services/extension_errors.hpp"
#include "webauthn/error_response.hpp"

namespace browser_host {

namespace {

// The front end's QuorvalinError CredentialNotFound.
constexpr std::int64_t kCredentialNotFoundCode = 3;

// Codes have a meaning only within their domain, so both are compared: a 3 from any other domain
// does not match.
bool is_credential_not_found(const platform::Error& error) {
  return (error.domain == platform::ASExtensionErrorDomain &&
          error.code == static_cast<std::int64_t>(
                            platform::ASExtensionErrorCode::CredentialIdentityNotFound)) ||
         (error.domain == webauthn::kQuorvalinErrorDomain && error.code == kCredentialNotFoundCode);
}

std::string_view name_of(HostErrorCode code) {
  switch (code) {
    case HostErrorCode::BadMessage:
    case HostErrorCode::BadOptions:
    case HostErrorCode::MessageTooLarge:
    case HostErrorCode::DuplicateId:
      return "TypeError";
    case HostErrorCode::OriginRefused:
      return "SecurityError";
    case HostErrorCode::NoSupportedAlgorithm:
      return "NotSupportedError";
    case HostErrorCode::CancelledByPage:
      return "AbortError";
    // Listed without a default, so compilers that check enum switches can point out a new code
    // that has no name yet.
    case HostErrorCode::AnswerTooLarge:
    case HostErrorCode::MalformedCredential:
    case HostErrorCode::TooManyRequests:
    case HostErrorCode::HostResources:
      break;
  }
  return "NotAllowedError";
}

}  // namespace

BrowserError from_system_error(const platform::Error& error) {
  BrowserError out{std::string(webauthn::dom_exception_name(error)), error.localizedDescription(),
                   error.domain, error.code, std::nullopt};
  if (is_credential_not_found(error)) {
    out.reason = std::string(kCredentialNotFoundReason);
  }
  return out;
}

// For example, DuplicateId gives the name "TypeError", the host's domain and code 4.
BrowserError host_error(HostErrorCode code, std::string message) {
  return {std::string(name_of(code)), std::move(message), std::string(kHostErrorDomain),
          static_cast<std::int64_t>(code), std::nullopt};
}

}  // namespace browser_host
