#pragma once
// A credential's key pair: ES256 (P-256) or Ed25519, held in OpenSSL.

#include <memory>
#include <span>

#include "apps/quorvalin_desktop/authenticator/algorithm.hpp"
#include "apps/quorvalin_desktop/secret_bytes.hpp"

struct evp_pkey_st;

namespace quorvalin_desktop {

// Immutable once made; const members may be called from several threads at once. Every failure
// throws CryptoError.
class KeyPair {
 public:
  // A fresh key pair from OpenSSL's random generator.
  static KeyPair generate(CoseAlgorithm algorithm);
  // The key pair of a private key written by private_key(). Throws when `pkcs8` does not hold a
  // key of `algorithm`.
  static KeyPair from_private_key(CoseAlgorithm algorithm, std::span<const std::uint8_t> pkcs8);

  CoseAlgorithm algorithm() const { return algorithm_; }

  // The private key as unencrypted PKCS#8 DER.
  SecretBytes private_key() const;

  // The public key as a COSE_Key (CBOR map, canonical key order): for ES256
  // {1: 2, 3: -7, -1: 1, -2: x, -3: y}, for Ed25519 {1: 1, 3: -8, -1: 6, -2: x}.
  Bytes cose_public_key() const;

  // The signature of `message`: ES256 signs its SHA-256 digest and gives the DER-encoded
  // ECDSA-Sig-Value that WebAuthn uses; Ed25519 signs the message itself (64 bytes).
  Bytes sign(std::span<const std::uint8_t> message) const;

 private:
  struct FreeKey {
    void operator()(evp_pkey_st* key) const;
  };
  using KeyHandle = std::unique_ptr<evp_pkey_st, FreeKey>;

  KeyPair(CoseAlgorithm algorithm, KeyHandle key) : algorithm_(algorithm), key_(std::move(key)) {}

  CoseAlgorithm algorithm_;
  KeyHandle key_;
};

}  // namespace quorvalin_desktop
