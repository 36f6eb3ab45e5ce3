#pragma once
// What a page sees when the system ends a request with an error: the DOMException a browser
// raises, and the program's JSON report of it.

#include <string>
#include <string_view>

#include "platform/foundation/error.hpp"

namespace webauthn {

// The domain and code of the front end's QuorvalinError.ExcludedCredentialMatched, which systems
// before macOS 15.0 receive in place of ASExtensionErrorDomain code 102.
inline constexpr std::string_view kQuorvalinErrorDomain = "autofill_extension.QuorvalinError";
inline constexpr std::int64_t kExcludedCredentialMatchedCode = 2;

// "InvalidStateError" for a matched excluded credential (ASExtensionErrorDomain code 102, or the
// QuorvalinError above), "NotAllowedError" for every other error, as browsers report them.
std::string_view dom_exception_name(const platform::Error& error);

// {"error":{"domain":"...","code":102,"description":"...","name":"InvalidStateError"}}, compact;
// `description` is the error's localized description.
std::string error_response_json(const platform::Error& error);

}  // namespace webauthn
