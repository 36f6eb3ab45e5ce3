#pragma once
// Authenticator data: what an authenticator signs and, at registration, where the new credential
// is described (WebAuthn's layout: rpIdHash 32, flags 1, signCount 4 big-endian, then the
// attested credential data: AAGUID 16, credentialIdLength 2 big-endian, credentialId, the
// credential public key as one CBOR item; then the extensions, one CBOR map).

#include <cstdint>
#include <optional>
#include <span>

#include "apps/quorvalin_autofill/webauthn/base64url.hpp"
#include "apps/quorvalin_autofill/webauthn/result.hpp"

namespace quorvalin_autofill::webauthn {

namespace authenticator_flags {
inline constexpr std::uint8_t kUserPresent = 0x01;
inline constexpr std::uint8_t kUserVerified = 0x04;
inline constexpr std::uint8_t kAttestedCredentialData = 0x40;
inline constexpr std::uint8_t kExtensionData = 0x80;
}  // namespace authenticator_flags

struct AttestedCredentialData {
  Bytes aaguid;                 // 16 bytes
  Bytes credential_id;          // at most 1023 bytes
  Bytes credential_public_key;  // the COSE_Key's CBOR encoding
};

struct AuthenticatorData {
  Bytes rp_id_hash;  // 32 bytes
  std::uint8_t flags = 0;
  std::uint32_t sign_count = 0;
  std::optional<AttestedCredentialData> attested;  // present exactly when the AT flag is set
};

// Reads `bytes` whole: the extensions are checked to be one CBOR map when the ED flag is set, and
// nothing may follow them. The error names what is wrong, e.g. "authenticator data is 20 bytes,
// shorter than 37".
Result<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes);

}  // namespace quorvalin_autofill::webauthn
