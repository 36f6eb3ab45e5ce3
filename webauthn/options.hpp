#pragma once
// What the browser side takes from a relying party's WebAuthn options: the members of
// PublicKeyCredentialCreationOptionsJSON and PublicKeyCredentialRequestOptionsJSON that shape the
// system's credential request. Byte strings are decoded; every other member is ignored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webauthn/base64url.hpp"

namespace webauthn {

enum class UserVerification : std::uint8_t { Required, Preferred, Discouraged };

// "required", "preferred" or "discouraged": the option's text, and the system's preference
// constant of the same name.
std::string_view user_verification_name(UserVerification value);

// The COSE algorithm identifiers browsers assume when `pubKeyCredParams` is an empty list:
// ES256 (-7) and RS256 (-257).
inline constexpr std::array<std::int32_t, 2> kDefaultAlgorithms = {-7, -257};

struct CreationOptions {
  Bytes challenge;                   // not empty
  std::string rp_name;               // may be empty
  std::optional<std::string> rp_id;  // absent: the origin's host
  Bytes user_id;                     // 1 to 64 bytes
  std::string user_name;
  std::string user_display_name;         // may be empty
  std::vector<std::int32_t> algorithms;  // COSE identifiers in the relying party's order
  std::vector<Bytes> exclude_credentials;
  UserVerification user_verification = UserVerification::Preferred;

  friend bool operator==(const CreationOptions&, const CreationOptions&) = default;
};

struct RequestOptions {
  Bytes challenge;                       // not empty
  std::optional<std::string> rp_id;      // absent: the origin's host
  std::vector<Bytes> allow_credentials;  // empty: a discoverable sign-in
  UserVerification user_verification = UserVerification::Preferred;

  friend bool operator==(const RequestOptions&, const RequestOptions&) = default;
};

}  // namespace webauthn
