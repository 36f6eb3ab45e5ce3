#pragma once
// The vault's cryptography, all of it libsodium's:
//   - a key-encryption key from the master password with Argon2id (crypto_pwhash, at least its
//     moderate limits; the limits and a random salt are stored with the vault), which wraps
//   - a random 32-byte vault key (XChaCha20-Poly1305, bound to the limits and the salt), which
//     seals each private key (XChaCha20-Poly1305 with the credential ID and the relying party as
//     associated data, so that a row moved to another credential or site does not open).
// A sealed value is the 24-byte random nonce followed by the ciphertext and its 16-byte tag.
// Keys live only in guarded memory (guarded_bytes.hpp). Pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "apps/quorvalin_desktop/secret_bytes.hpp"
#include "apps/quorvalin_desktop/vault/guarded_bytes.hpp"

namespace quorvalin_desktop {

// Argon2id's cost: passes over memory and bytes of memory.
struct PasswordHashLimits {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;
  bool operator==(const PasswordHashLimits&) const = default;
};

// libsodium's moderate limits (3 passes over 256 MiB): what the desktop uses.
PasswordHashLimits moderate_limits();
// libsodium's smallest limits, for tests of the format only (never for a user's vault).
PasswordHashLimits smallest_limits();

// What the vault stores about its master password.
struct KeyWrap {
  PasswordHashLimits limits;
  Bytes salt;         // crypto_pwhash_SALTBYTES random bytes
  Bytes wrapped_key;  // the vault key, sealed under the key derived from the password
  bool operator==(const KeyWrap&) const = default;
};

struct NewVaultKey {
  KeyWrap wrap;
  GuardedBytes key;
};

// A new random vault key, wrapped under `password`.
NewVaultKey make_vault_key(std::span<const std::uint8_t> password, PasswordHashLimits limits);
// `key` wrapped under `password` with a new salt (changing the password).
KeyWrap wrap_vault_key(const GuardedBytes& key, std::span<const std::uint8_t> password,
                       PasswordHashLimits limits);
// The vault key, or nullopt when `password` is not the one `wrap` was made with.
std::optional<GuardedBytes> unwrap_vault_key(const KeyWrap& wrap,
                                             std::span<const std::uint8_t> password);

// What a credential's sealed private key is bound to.
Bytes credential_associated_data(std::span<const std::uint8_t> credential_id,
                                 std::string_view rp_id);
Bytes seal(const GuardedBytes& key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> associated_data);
// nullopt when `sealed` was not sealed with this key and associated data, or was changed.
std::optional<SecretBytes> open_sealed(const GuardedBytes& key,
                                       std::span<const std::uint8_t> sealed,
                                       std::span<const std::uint8_t> associated_data);

// `size` random bytes from libsodium.
Bytes random_salt(std::size_t size);

}  // namespace quorvalin_desktop
