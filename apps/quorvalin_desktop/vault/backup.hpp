#pragma once
// An encrypted backup of the vault's passkeys, for `quorvalin-desktop export` and `import`.
//
// The file: "QVBACKUP" and a format version (4 bytes, little-endian: 1), the Argon2id limits and
// salt and a random file key wrapped under the backup's password (vault_crypto.hpp's KeyWrap,
// each field length-prefixed), then the passkeys sealed with the file key (XChaCha20-Poly1305,
// the header as associated data). Nothing of a passkey, not even its site, is in the clear.
// Pure functions; thread-safe.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "apps/quorvalin_desktop/vault/stored_credential.hpp"
#include "apps/quorvalin_desktop/vault/vault_crypto.hpp"

namespace quorvalin_desktop {

// The backup of `credentials` under `password`.
Bytes write_backup(const std::vector<StoredCredential>& credentials,
                   std::span<const std::uint8_t> password,
                   PasswordHashLimits limits = moderate_limits());

// The passkeys of a backup, or what is wrong ("not a backup of this program", "the password is
// wrong or the file was changed").
std::variant<std::vector<StoredCredential>, std::string> read_backup(
    std::span<const std::uint8_t> file, std::span<const std::uint8_t> password);

}  // namespace quorvalin_desktop
