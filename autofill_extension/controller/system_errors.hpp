#pragma once
// What the controller hands the system when it ends a request with an error.
//
// A QuorvalinError becomes an error of the domain "autofill_extension.QuorvalinError" whose code
// is the variant's number (Internal 0, Disconnected 1, ExcludedCredentialMatched 2,
// CredentialNotFound 3) and whose localized description is the error's debug rendering, e.g.
// "autofill_extension.QuorvalinError.Internal(\"The operation timed out\")".

#include <string_view>

#include "autofill_extension/boundary/quorvalin_error.hpp"
#include "platform/foundation/error.hpp"

namespace autofill_extension {

inline constexpr std::string_view kQuorvalinErrorDomain = "autofill_extension.QuorvalinError";

platform::Error toPlatformError(const QuorvalinError& error);

// Shorthands for the errors the controller makes itself.
QuorvalinError internalError(std::string message);
QuorvalinError disconnectedError();

}  // namespace autofill_extension
