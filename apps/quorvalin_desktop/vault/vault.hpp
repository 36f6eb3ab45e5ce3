#pragma once
// The desktop's vault: the passkeys it created, in an SQLite database file.
//
// The file and its journal are owner-only (0600) in an owner-only directory (0700), both created
// on first use. Private keys are stored unencrypted: this is a development peer, not a password
// manager. A credential that `add` returns from is committed and synced to disk.
//
// Threads and processes: a Vault is one database connection, used by one thread at a time. Any
// number of Vaults, in this process or in others, may use the same file at once; a writer waits
// (up to a generous busy timeout) for the others instead of failing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"
#include "apps/quorvalin_desktop/vault/stored_credential.hpp"

namespace quorvalin_desktop {

class Vault {
 public:
  // Opens the vault at `path`, creating the missing directories (0700), the file (0600) and the
  // schema. Tightens an existing file to 0600. Throws VaultError.
  explicit Vault(std::string path);

  // Stores `credential` durably. Throws VaultError, also when its credential ID is taken.
  void add(const StoredCredential& credential);

  // The credential with this ID for this relying party.
  std::optional<StoredCredential> find(std::string_view rp_id,
                                       std::span<const std::uint8_t> credential_id);

  // The credential of this relying party that was stored last, among `credential_ids` when that
  // list is not empty, among all of the relying party's otherwise.
  std::optional<StoredCredential> most_recent(std::string_view rp_id,
                                              const std::vector<Bytes>& credential_ids = {});

  // How many credentials the vault holds.
  std::size_t size();

  const std::string& path() const { return path_; }

 private:
  struct Found;
  std::optional<Found> find_row(std::string_view rp_id,
                                std::span<const std::uint8_t> credential_id);

  std::string path_;
  Database db_;
};

}  // namespace quorvalin_desktop
