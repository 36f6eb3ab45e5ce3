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

// The flags of every answer: the user was present (the desktop asked, or the request let it sign
// without asking), and the credential may be backed up (it lives in a vault file, not in a device),
// though nothing backs it up yet (BS is never set). User verification (UV) is set only for a
// request in which the user typed the master password; a registration adds its attested data.
inline constexpr std::uint8_t kAssertionFlags =
    webauthn::authenticator_flags::kUserPresent | webauthn::authenticator_flags::kBackupEligible;
inline constexpr std::uint8_t kRegistrationFlags =
    kAssertionFlags | webauthn::authenticator_flags::kAttestedCredentialData;

// The signature counter: always 0, which WebAuthn allows for an authenticator that does not
// count (a vault file may be copied, so no count could be trusted).
inline constexpr std::uint32_t kSignatureCounter = 0;

struct NewCredential {
  Bytes credential_id;  // kCredentialIdSize random bytes
  KeyPair key;
  Bytes authenticator_data;  // with the attested credential data
  Bytes attestation_object;  // "none" attestation around authenticator_data
};

NewCredential make_credential(std::string_view rp_id, CoseAlgorithm algorithm, bool user_verified);

struct Assertion {
  Bytes authenticator_data;
  Bytes signature;  // over authenticator_data followed by the client data hash
};

Assertion get_assertion(const KeyPair& key, std::string_view rp_id,
                        std::span<const std::uint8_t> client_data_hash, bool user_verified);

// `size` bytes from OpenSSL's random generator.
Bytes random_bytes(std::size_t size);

}  // namespace quorvalin_desktop
