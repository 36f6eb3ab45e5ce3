#pragma once
// The desktop's vault: the passkeys it created, in an SQLite database file.
//
// The file and its journal are owner-only (0600) in an owner-only directory (0700), both created
// on first use. A vault whose directory, file or journal another user owns, or group or others
// can write to, is refused (ownership.hpp), since whoever can write there can read the keys.
// Private keys are stored unencrypted: this is a development peer, not a password manager. A
// credential that `add` returns from is committed and synced to disk.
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
  // schema. Tightens an existing file that others may read to 0600. Throws VaultError, with a
  // text naming the path and what is wrong when it is not the user's alone.
  explicit Vault(std::string path);

  // Stores `credential` durably. Throws VaultError, also when its credential ID is taken.
  void add(const StoredCredential& credential);

  // The credential with this ID for this relying party.
  std::optional<StoredCredential> find(std::string_view rp_id,
                                       std::span<const std::uint8_t> credential_id);

  // The credential of this relying party that was stored last, among `credential_ids` when that
  // list is not empty, among all of the relying party's otherwise. Costs the same few queries
  // however long the list is.
  std::optional<StoredCredential> most_recent(std::string_view rp_id,
                                              const std::vector<Bytes>& credential_ids = {});

  // Whether the relying party has a credential with one of `credential_ids`. One query, however
  // long the list is.
  bool holds_any(std::string_view rp_id, const std::vector<Bytes>& credential_ids);

  // How many credentials the vault holds.
  std::size_t size();

  const std::string& path() const { return path_; }

  // How many statements the lookups and writes above have prepared since the vault was opened:
  // what a request costs the vault, whatever the machine's speed.
  std::size_t statements() const { return statements_; }

 private:
  Statement prepare(std::string_view sql);
  struct Found;
  std::optional<Found> find_row(std::string_view rp_id,
                                std::span<const std::uint8_t> credential_id);
  // The row of the most recently stored of the relying party's credentials in the list.
  std::optional<std::int64_t> latest_row_among(std::string_view rp_id,
                                               const std::vector<Bytes>& credential_ids);

  std::string path_;
  Database db_;
  std::size_t statements_ = 0;
};

}  // namespace quorvalin_desktop
