#pragma once
// ASExtensionErrorDomain and its codes.

#include <cstdint>

#include "platform/export.hpp"
#include "platform/foundation/error.hpp"

namespace platform {

inline constexpr const char* ASExtensionErrorDomain = "ASExtensionErrorDomain";

enum class ASExtensionErrorCode : std::int64_t {
  Failed = 0,
  UserCanceled = 1,
  UserInteractionRequired = 100,
  CredentialIdentityNotFound = 101,
  MatchedExcludedCredential = 102,
};

// An error of ASExtensionErrorDomain with `code` and an empty user-information dictionary.
PLATFORM_EXPORT Error makeExtensionError(ASExtensionErrorCode code);

}  // namespace platform
