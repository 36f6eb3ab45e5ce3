#pragma once
// Reads the authenticator's output back the way a relying party would, independently of the
// code that wrote it: CBOR decoded with libcbor, COSE keys turned into OpenSSL keys, signatures
// verified with OpenSSL. Each reader fails the current test (and returns nothing) on bad input.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace quorvalin_desktop::relying_party {

using Bytes = std::vector<std::uint8_t>;

struct FreePkey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, FreePkey>;

struct AttestedCredential {
  std::array<std::uint8_t, 16> aaguid{};
  Bytes credential_id;
  Bytes cose_key;  // exactly the CBOR item, nothing after it
};

struct AuthenticatorData {
  std::array<std::uint8_t, 32> rp_id_hash{};
  std::uint8_t flags = 0;
  std::uint32_t counter = 0;
  std::optional<AttestedCredential> attested;  // present when the AT flag is set
};

struct AttestationObject {
  std::string format;
  std::size_t statement_entries = 0;
  Bytes authenticator_data;
};

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

std::optional<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes);

// A CBOR map holding exactly "fmt" (text), "attStmt" (map) and "authData" (bytes).
std::optional<AttestationObject> read_attestation_object(std::span<const std::uint8_t> bytes);

// The public key of a COSE_Key: EC2 on P-256 with ES256, or OKP Ed25519 with EdDSA. `algorithm`
// receives the key's "alg".
PublicKey read_cose_key(std::span<const std::uint8_t> bytes, std::int64_t* algorithm);

// Whether `signature` verifies over `message` (SHA-256 for ES256, pure Ed25519 for EdDSA).
bool verify(EVP_PKEY* key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature);

}  // namespace quorvalin_desktop::relying_party
