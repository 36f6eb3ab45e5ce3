#pragma once
// What a relying party does with a credential once the webauthn library's readers have decoded
// it: the COSE key as an OpenSSL key, and signatures verified with OpenSSL, independently of the
// authenticator's own key code. Each reader fails the current test (and returns nothing) on bad
// input.

#include <cstdint>
#include <memory>
#include <span>

#include <openssl/evp.h>

namespace quorvalin_desktop::relying_party {

struct FreePkey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, FreePkey>;

// The public key of a COSE_Key (ES256 or EdDSA, read by webauthn::read_cose_key). `algorithm`
// receives the key's "alg".
PublicKey read_cose_key(std::span<const std::uint8_t> bytes, std::int64_t* algorithm);

// Whether `signature` verifies over `message` (SHA-256 for ES256, pure Ed25519 for EdDSA).
bool verify(EVP_PKEY* key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature);

}  // namespace quorvalin_desktop::relying_party
