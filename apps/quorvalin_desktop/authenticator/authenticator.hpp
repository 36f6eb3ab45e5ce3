#pragma once
// The software authenticator's two ceremonies: making a credential and asserting one. Pure
// functions of their inputs and OpenSSL's random generator; thread-safe. Failures of OpenSSL or
// libcbor throw CryptoError.

#include <span>
#include <string_view>

#include "apps/quorvalin_desktop/authenticator/key_pair.hpp"
#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

inline constexpr std::size_t kCredentialIdSize = 16;

struct NewCredential {
  Bytes credential_id;  // kCredentialIdSize random bytes
  KeyPair key;
  Bytes authenticator_data;
  Bytes attestation_object;  // "none" attestation around authenticator_data
};

NewCredential make_credential(std::string_view rp_id, CoseAlgorithm algorithm);

struct Assertion {
  Bytes authenticator_data;
  Bytes signature;  // over authenticator_data followed by the client data hash
};

Assertion get_assertion(const KeyPair& key, std::string_view rp_id,
                        std::span<const std::uint8_t> client_data_hash);

// `size` bytes from OpenSSL's random generator.
Bytes random_bytes(std::size_t size);

}  // namespace quorvalin_desktop
