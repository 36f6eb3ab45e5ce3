#pragma once
// The vault's database file: created owner-only in owner-only directories, refused when it is
// not the user's alone (ownership.hpp), opened in WAL mode with the schema in place.
//
// Schema: `credentials` (one row per passkey; `private_key` sealed when `sealed` is 1, in the
// clear when 0, as a vault of an earlier version wrote it and until the first unlock seals it) and
// `vault_key` (at most one row: the Argon2id limits, the salt and the wrapped vault key; none yet
// in a vault that has no master password). Deleted content is overwritten (secure_delete), so
// that a key in the clear does not stay behind in a free page once it has been sealed.

#include <string>

#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"

namespace quorvalin_desktop {

// Opens (creating what is missing) the vault at `path`. Throws VaultError.
Database open_vault_file(const std::string& path);

}  // namespace quorvalin_desktop
