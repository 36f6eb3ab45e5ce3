#pragma once
// A credential public key in its COSE_Key form (RFC 9053), as authenticators write it, and in the
// SubjectPublicKeyInfo DER form that browsers hand relying parties as `publicKey`.

#include <cstdint>
#include <span>

#include "webauthn/base64url.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

inline constexpr std::int32_t kCoseEs256 = -7;
inline constexpr std::int32_t kCoseEdDsa = -8;

struct CredentialPublicKey {
  std::int32_t algorithm = 0;     // the COSE `alg`: -7 or -8
  Bytes subject_public_key_info;  // DER

  friend bool operator==(const CredentialPublicKey&, const CredentialPublicKey&) = default;
};

// The COSE_Key of `key` in CTAP2's canonical form (labels 1, 3, -1, -2, -3 in that order, each
// entry in its shortest encoding): {1: 2, 3: -7, -1: 1, -2: x, -3: y} for ES256 and
// {1: 1, 3: -8, -1: 6, -2: x} for EdDSA. Fails when the SubjectPublicKeyInfo is not a P-256 key
// for -7 or an Ed25519 key for -8, or when the algorithm is neither.
Result<Bytes> write_cose_key(const CredentialPublicKey& key);

// Converts the COSE_Key `cose` (one CBOR map): ES256 keys (kty 2 EC2, crv 1 P-256, 32-byte x and
// y, a point on the curve) and EdDSA keys (kty 1 OKP, crv 6 Ed25519, 32-byte x). Any other key,
// a missing or duplicated parameter, or an algorithm that does not fit the key type is refused
// with a text naming it.
Result<CredentialPublicKey> read_cose_key(std::span<const std::uint8_t> cose);

}  // namespace webauthn
