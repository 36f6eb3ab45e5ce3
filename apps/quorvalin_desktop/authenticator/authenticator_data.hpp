#pragma once
// WebAuthn authenticator data: rpIdHash (32) | flags (1) | signCount (4, big-endian) |
// [attested credential data: AAGUID (16) | credentialIdLength (2, big-endian) | credentialId |
// COSE public key].

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

// This authenticator's model identifier.
inline constexpr std::array<std::uint8_t, 16> kAaguid = {
    0x5c, 0x2e, 0x8a, 0x41, 0x97, 0x0d, 0x4f, 0x6b, 0xa3, 0x1e, 0xd2, 0x74, 0x0b, 0xc8, 0x59, 0xf6};

namespace authenticator_flags {
inline constexpr std::uint8_t kUserPresent = 0x01;
inline constexpr std::uint8_t kUserVerified = 0x04;
inline constexpr std::uint8_t kBackupEligible = 0x08;
inline constexpr std::uint8_t kBackedUp = 0x10;
inline constexpr std::uint8_t kAttestedCredentialData = 0x40;
// Every answer: the user was present and verified, and the credential lives in a synced vault.
inline constexpr std::uint8_t kAssertion =
    kUserPresent | kUserVerified | kBackupEligible | kBackedUp;
inline constexpr std::uint8_t kRegistration = kAssertion | kAttestedCredentialData;
}  // namespace authenticator_flags

// SHA-256 of the relying party ID's UTF-8 bytes.
std::array<std::uint8_t, 32> rp_id_hash(std::string_view rp_id);

// Authenticator data of a new credential, with attested credential data.
// REQUIRES: credential_id is at most 1023 bytes (WebAuthn's limit).
Bytes registration_authenticator_data(std::string_view rp_id,
                                      std::span<const std::uint8_t> credential_id,
                                      std::span<const std::uint8_t> cose_public_key);

// Authenticator data of an assertion, without attested credential data.
Bytes assertion_authenticator_data(std::string_view rp_id);

// The signature counter: always 0, which WebAuthn allows for a credential that is synced (backed
// up) and therefore cannot count its uses on one device.
inline constexpr std::uint32_t kSignatureCounter = 0;

}  // namespace quorvalin_desktop
