#pragma once
// The bounds a passkey request must keep before the desktop mints, stores or signs anything for
// it. Each check names the first field that is out of bounds, so that the refusal (Err Internal
// with this text) tells the sender what to mend:
//   rpId                  1 to 253 bytes, a host name (dot-separated labels of 1 to 63 letters,
//                         digits and inner hyphens)
//   clientDataHash        exactly 32 bytes (a SHA-256 digest)
//   userHandle            1 to 64 bytes (registration; when given, at most 64 otherwise)
//   userName              at most kMaxUserNameBytes
//   credential IDs        at most 1023 bytes each (excluded, allowed or named)
// An empty credential ID is not refused: it matches nothing.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

inline constexpr std::size_t kMaxRpIdBytes = 253;
inline constexpr std::size_t kClientDataHashBytes = 32;
inline constexpr std::size_t kMaxUserHandleBytes = 64;
inline constexpr std::size_t kMaxCredentialIdBytes = 1023;
inline constexpr std::size_t kMaxUserNameBytes = 4096;

// Whether `name` is a host name as above (length included).
bool is_host_name(std::string_view name);

// What is wrong with the request, e.g. "Invalid request: `rpId` is empty"; nullopt when nothing.
std::optional<std::string> request_problem(
    const autofill_provider::PasskeyRegistrationRequest& request);
std::optional<std::string> request_problem(
    const autofill_provider::PasskeyAssertionRequest& request);
std::optional<std::string> request_problem(
    const autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest& request);

}  // namespace quorvalin_desktop
