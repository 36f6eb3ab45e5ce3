#pragma once
// A credential public key in its COSE_Key form (RFC 9053), as authenticators write it, and in the
// SubjectPublicKeyInfo DER form that browsers hand relying parties as `publicKey`.

#include <cstdint>
#include <span>

#include "apps/quorvalin_autofill/webauthn/base64url.hpp"
#include "apps/quorvalin_autofill/webauthn/result.hpp"

namespace quorvalin_autofill::webauthn {

inline constexpr std::int32_t kCoseEs256 = -7;
inline constexpr std::int32_t kCoseEdDsa = -8;

struct CredentialPublicKey {
  std::int32_t algorithm = 0;     // the COSE `alg`: -7 or -8
  Bytes subject_public_key_info;  // DER
};

// Converts the COSE_Key `cose` (one CBOR map): ES256 keys (kty 2 EC2, crv 1 P-256, 32-byte x and
// y, a point on the curve) and EdDSA keys (kty 1 OKP, crv 6 Ed25519, 32-byte x). Any other key,
// a missing or duplicated parameter, or an algorithm that does not fit the key type is refused
// with a text naming it.
Result<CredentialPublicKey> read_cose_key(std::span<const std::uint8_t> cose);

}  // namespace quorvalin_autofill::webauthn
