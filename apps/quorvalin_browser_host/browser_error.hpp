#pragma once
// What the page's promise is rejected with: the DOMException name a browser raises for the way a
// request ended, a message, and the error's domain and code. Errors of the extension carry the
// system error it ended the request with; errors the host raises itself (the message, the
// browser-side checks, the page's cancel) carry the host's domain and one of its codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.hpp"

namespace browser_host {

inline constexpr std::string_view kHostErrorDomain = "com.quorvalin.browser-host";

// The host's own error codes (docs/native-messaging.md lists them with their names).
enum class HostErrorCode : std::int64_t {
  BadMessage = 1,            // TypeError: not JSON, or a member missing or of the wrong type
  BadOptions = 2,            // TypeError: the options do not parse
  MessageTooLarge = 3,       // TypeError: over the 1 MiB limit
  DuplicateId = 4,           // TypeError: a request with that id is in flight
  OriginRefused = 5,         // SecurityError: the origin or the rp id is refused
  NoSupportedAlgorithm = 6,  // NotSupportedError: no algorithm the desktop can make a key for
  CancelledByPage = 7,       // AbortError: the page gave up (its AbortSignal, a closed tab)
  AnswerTooLarge = 8,        // NotAllowedError: the answer would be over the 1 MiB limit
  MalformedCredential = 9,   // NotAllowedError: a credential the browser side cannot read
  TooManyRequests = 10,      // NotAllowedError: kMaxRequestsInFlight are in flight already
  HostResources = 11,        // NotAllowedError: the host ran out of a resource (descriptors...)
};

// The `reason` of an error for which the desktop holds no passkey for the site.
inline constexpr std::string_view kCredentialNotFoundReason = "credentialNotFound";

struct BrowserError {
  std::string name;     // "NotAllowedError", "TypeError", ...
  std::string message;  // for the page's exception
  std::string domain;
  std::int64_t code = 0;
  std::optional<std::string> reason;  // "credentialNotFound" or nothing
};

// The error the extension ended a request with, as a browser reports it: InvalidStateError for a
// matched excluded credential, NotAllowedError otherwise; the reason for a credential not found
// (the front end's QuorvalinError CredentialNotFound, or ASExtensionErrorDomain code 101). The
// message is the error's localized description.
BrowserError from_system_error(const platform::Error& error);

// An error the host raises, with the name its code stands for.
BrowserError host_error(HostErrorCode code, std::string message);

}  // namespace browser_host
