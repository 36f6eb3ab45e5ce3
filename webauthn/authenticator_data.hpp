#pragma once
// Authenticator data: what an authenticator signs and, at registration, where the new credential
// is described (WebAuthn's layout: rpIdHash 32, flags 1, signCount 4 big-endian, then the
// attested credential data: AAGUID 16, credentialIdLength 2 big-endian, credentialId, the
// credential public key as one CBOR item; then the extensions, one CBOR map).

#include <cstdint>
#include <optional>
#include <span>

#include "webauthn/base64url.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

namespace authenticator_flags {
inline constexpr std::uint8_t kUserPresent = 0x01;
inline constexpr std::uint8_t kUserVerified = 0x04;
inline constexpr std::uint8_t kBackupEligible = 0x08;
inline constexpr std::uint8_t kBackedUp = 0x10;
inline constexpr std::uint8_t kAttestedCredentialData = 0x40;
inline constexpr std::uint8_t kExtensionData = 0x80;
}  // namespace authenticator_flags

inline constexpr std::size_t kMaxCredentialIdLength = 1023;

struct AttestedCredentialData {
  Bytes aaguid;                 // 16 bytes
  Bytes credential_id;          // at most kMaxCredentialIdLength bytes
  Bytes credential_public_key;  // the COSE_Key's CBOR encoding

  friend bool operator==(const AttestedCredentialData&, const AttestedCredentialData&) = default;
};

struct AuthenticatorData {
  Bytes rp_id_hash;  // 32 bytes
  std::uint8_t flags = 0;
  std::uint32_t sign_count = 0;
  std::optional<AttestedCredentialData> attested;  // present exactly when the AT flag is set
  std::optional<Bytes> extensions;  // one CBOR map's encoding; present exactly when ED is set

  friend bool operator==(const AuthenticatorData&, const AuthenticatorData&) = default;
};

// The bytes of `data`, which read_authenticator_data reads back into the same value.
// REQUIRES: rp_id_hash is 32 bytes; the AT and ED flags match `attested` and `extensions`; an
// attested AAGUID is 16 bytes and its credential id at most kMaxCredentialIdLength bytes.
Bytes write_authenticator_data(const AuthenticatorData& data);

// Reads `bytes` whole: the extensions are checked to be one CBOR map when the ED flag is set, and
// nothing may follow them. The error names what is wrong, e.g. "authenticator data is 20 bytes,
// shorter than 37".
Result<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes);

}  // namespace webauthn
