#pragma once
// The software authenticator's two ceremonies: making a credential and asserting one. Pure
// functions of their inputs and OpenSSL's random generator; thread-safe. Failures of OpenSSL
// throw CryptoError; libcbor failing to allocate throws std::bad_alloc.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "apps/quorvalin_desktop/authenticator/key_pair.hpp"
#include "apps/quorvalin_desktop/secret_bytes.hpp"
#include "webauthn/authenticator_data.hpp"

namespace quorvalin_desktop {

inline constexpr std::size_t kCredentialIdSize = 16;

// This authenticator's model identifier.
inline constexpr std::array<std::uint8_t, 16> kAaguid = {
    0x5c, 0x2e, 0x8a, 0x41, 0x97, 0x0d, 0x4f, 0x6b, 0xa3, 0x1e, 0xd2, 0x74, 0x0b, 0xc8, 0x59, 0xf6};

// The flags of every answer: the user was present and verified, and the credential lives in a
// synced vault; a registration adds its attested credential data.
inline constexpr std::uint8_t kAssertionFlags =
    webauthn::authenticator_flags::kUserPresent | webauthn::authenticator_flags::kUserVerified |
    webauthn::authenticator_flags::kBackupEligible | webauthn::authenticator_flags::kBackedUp;
inline constexpr std::uint8_t kRegistrationFlags =
    kAssertionFlags | webauthn::authenticator_flags::kAttestedCredentialData;

// The signature counter: always 0, which WebAuthn allows for a credential that is synced (backed
// up) and therefore cannot count its uses on one device.
inline constexpr std::uint32_t kSignatureCounter = 0;

struct NewCredential {
  Bytes credential_id;  // kCredentialIdSize random bytes
  KeyPair key;
  Bytes authenticator_data;  // with the attested credential data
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
