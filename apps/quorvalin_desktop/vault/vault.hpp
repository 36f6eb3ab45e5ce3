#pragma once
// The desktop's vault: the passkeys it created, in an SQLite database file (vault_file.hpp for
// the file, its ownership checks and its schema).
//
// Each private key is sealed with the vault key (vault_crypto.hpp); the vault key itself is in
// the file only wrapped under the master password. Identities (relying party, user name,
// credential ID, user handle, algorithm) are not secret and are read without any key, so that they
// can be listed while the vault is locked. A vault of an earlier version, whose keys are in the
// clear, is sealed in place by `set_up` (its first unlock) in one transaction. A write that
// returns is committed and synced to disk.
//
// Threads and processes: a Vault is one database connection, used by one thread at a time. Any
// number of Vaults, in this process or in others (the desktop and its command line), may use the
// same file at once; a writer waits (up to a generous busy timeout) for the others instead of
// failing, and every change is one transaction, so none is lost.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/vault/guarded_bytes.hpp"
#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"
#include "apps/quorvalin_desktop/vault/stored_credential.hpp"
#include "apps/quorvalin_desktop/vault/vault_crypto.hpp"

namespace quorvalin_desktop {

class Vault {
 public:
  // Opens the vault at `path`, creating the missing directories (0700), the file (0600) and the
  // schema. Tightens an existing file that others may read to 0600. Throws VaultError, with a
  // text naming the path and what is wrong when it is not the user's alone.
  explicit Vault(std::string path);

  // The master password's wrap of the vault key; nullopt while the vault has no master password.
  std::optional<KeyWrap> key_wrap();
  // Gives the vault its master password: stores `wrap` and seals, with `key`, every key in the
  // clear (a vault of an earlier version), all in one transaction; afterwards nothing of those
  // keys stays in the file. False (and nothing changed) when the vault has a wrap already.
  bool set_up(const KeyWrap& wrap, const GuardedBytes& key);
  // Seals the keys in the clear that an earlier version added since; how many.
  std::size_t seal_unsealed(const GuardedBytes& key);
  // Replaces the wrap `current` with `replacement` (a new master password; the vault key and every
  // sealed key stay as they are). False when the stored wrap is not `current` any more.
  bool replace_key_wrap(const KeyWrap& current, const KeyWrap& replacement);

  // Stores `credential`, its private key sealed with `key`. Throws VaultError, also when its
  // credential ID is taken.
  void add(const StoredCredential& credential, const GuardedBytes& key);
  // The private key of `identity`, opened with `key`. Throws VaultError when the row is gone or
  // does not open (another key, or a row moved to another credential or site).
  SecretBytes private_key(const CredentialIdentity& identity, const GuardedBytes& key);

  // The relying party's credentials among `credential_ids` (all of its credentials when that list
  // is empty), stored last first; hidden ones are left out (this and `identity` serve sign-in).
  // Costs the same few queries however long the list is.
  std::vector<CredentialIdentity> identities(std::string_view rp_id,
                                             const std::vector<Bytes>& credential_ids = {});
  // The credential with this ID for this relying party.
  std::optional<CredentialIdentity> identity(std::string_view rp_id,
                                             std::span<const std::uint8_t> credential_id);
  // The credential with this ID, of whichever relying party.
  std::optional<CredentialIdentity> identity_with_id(std::span<const std::uint8_t> credential_id);
  // Every credential, by relying party, then in the order stored; hidden ones too (and marked).
  std::vector<CredentialIdentity> all_identities();
  // Whether the relying party has a credential with one of `credential_ids`.
  bool holds_any(std::string_view rp_id, const std::vector<Bytes>& credential_ids);

  // Management; false when no credential has this ID.
  bool remove(std::span<const std::uint8_t> credential_id);
  bool rename(std::span<const std::uint8_t> credential_id, std::string_view user_name);
  // Hides the credential from sign-in, or brings it back (CredentialIdentity::hidden).
  bool set_hidden(std::span<const std::uint8_t> credential_id, bool hidden);

  // How many credentials the vault holds.
  std::size_t size();

  const std::string& path() const { return path_; }

  // How many statements the lookups and writes above have prepared since the vault was opened:
  // what a request costs the vault, whatever the machine's speed.
  std::size_t statements() const { return statements_; }

 private:
  Statement prepare(std::string_view sql);
  void seal_rows(const GuardedBytes& key, std::size_t* count);

  std::string path_;
  Database db_;
  std::size_t statements_ = 0;
};

}  // namespace quorvalin_desktop
