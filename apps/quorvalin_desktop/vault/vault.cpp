/*
 * Keeps credentials and the wrapped vault key in SQLite tables, and seals or opens private keys on
 * the way in and out. Lookups read only the identity columns and need no key; add and private_key
 * take the vault key from the caller, and the vault does not keep it. Set-up and later sealing
 * share seal_rows, which runs inside a transaction its caller has opened, and both empty the
 * write-ahead log after committing. Statements go through prepare, which counts them, except
 * transaction control and checkpoints.
 */
#include "apps/quorvalin_desktop/vault/vault.hpp"

#include <unordered_map>
#include <utility>

#include <sqlite3.h>

#include "apps/quorvalin_desktop/vault/vault_file.hpp"

namespace quorvalin_desktop {
namespace {

// read_identity picks these columns by position, so a change of order here needs the same change
// there.
constexpr std::string_view kIdentityColumns =
    "id, credential_id, rp_id, user_name, user_handle, algorithm, hidden";

// BEGIN IMMEDIATE: the write lock from the start, so that what is read inside is still true when
// it is written. Rolled back unless committed.
class Transaction {
 public:
  // If this throws, the object was never constructed, so the destructor does not run and no
  // rollback is tried.
  explicit Transaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN IMMEDIATE"); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!committed_) {
      // Calls SQLite directly and ignores the result, because execute could throw and a destructor
      // must not.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  void commit() {
    execute(db_, "COMMIT");
    // Set only after COMMIT has succeeded; when it throws, the destructor still rolls back.
    committed_ = true;
  }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

CredentialIdentity read_identity(const Statement& row) {
  CredentialIdentity identity;
  identity.row = row.integer(0);
  const auto id = row.blob(1);
  identity.credential_id.assign(id.begin(), id.end());
  identity.rp_id = row.text(2);
  identity.user_name = row.text(3);
  const auto handle = row.blob(4);
  identity.user_handle.assign(handle.begin(), handle.end());
  identity.algorithm = static_cast<std::int32_t>(row.integer(5));
  identity.hidden = row.integer(6) != 0;
  return identity;
}

// Binds the wrap's four columns (opslimit, memlimit, salt, wrapped key) from parameter `first`.
Statement& bind_wrap(Statement& statement, int first, const KeyWrap& wrap) {
  return statement.bind(first, static_cast<std::int64_t>(wrap.limits.opslimit))
      .bind(first + 1, static_cast<std::int64_t>(wrap.limits.memlimit))
      .bind(first + 2, wrap.salt)
      .bind(first + 3, wrap.wrapped_key);
}

// The keys in the clear are zeroed in the pages of the log (secure_delete); copying the log into
// the file and emptying it leaves them nowhere. Readers of other connections may keep it from
// emptying; the next checkpoint then finishes the job.
void checkpoint(sqlite3* db) {
  Statement(db, "PRAGMA wal_checkpoint(TRUNCATE)").run();
}

// Lets raw bytes serve as hash keys. The view owns nothing, so the bytes must outlive it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// path_ is declared before db_ and therefore initialized first; opening the file relies on that.
Vault::Vault(std::string path) : path_(std::move(path)), db_(open_vault_file(path_)) {}

Statement Vault::prepare(std::string_view sql) {
  ++statements_;
  return Statement(db_.get(), sql);
}

std::optional<KeyWrap> Vault::key_wrap() {
  Statement query =
      prepare("SELECT opslimit, memlimit, salt, wrapped_key FROM vault_key WHERE id = 1");
  if (!query.step()) {
    return std::nullopt;
  }
  // The blobs point into the current row and die with the query, so they are copied into the
  // result.
  const auto salt = query.blob(2);
  const auto wrapped = query.blob(3);
  return KeyWrap{
      {static_cast<std::uint64_t>(query.integer(0)), static_cast<std::uint64_t>(query.integer(1))},
      Bytes(salt.begin(), salt.end()),
      Bytes(wrapped.begin(), wrapped.end())};
}

// Inside the caller's transaction.
void Vault::seal_rows(const GuardedBytes& key, std::size_t* count) {
  struct Clear {
    std::int64_t row;
    Bytes associated;
    SecretBytes key;
  };
  // The rows are collected first and updated after the query is closed, because each update
  // changes the column the query filters on. The clear keys wait in SecretBytes meanwhile.
  std::vector<Clear> clear;
  {
    Statement query = prepare(
        "SELECT id, credential_id, rp_id, private_key FROM credentials "
        "WHERE sealed = 0");
    while (query.step()) {
      clear.push_back({query.integer(0), credential_associated_data(query.blob(1), query.text(2)),
                       SecretBytes(query.blob(3))});
    }
  }
  for (const Clear& each : clear) {
    Statement update = prepare("UPDATE credentials SET private_key = ?1, sealed = 1 WHERE id = ?2");
    // The associated data is built from the row's credential ID and site, the same two values
    // private_key reads back to open it.
    update.bind(1, seal(key, each.key.view(), each.associated)).bind(2, each.row).run();
  }
  *count = clear.size();
}

bool Vault::set_up(const KeyWrap& wrap, const GuardedBytes& key) {
  {
    Transaction transaction(db_.get());
    // Asked inside the transaction: with the write lock held, no other process can store a wrap
    // between this check and the insert. Returning here rolls back an empty transaction.
    if (key_wrap()) {
      return false;  // another process set it up first
    }
    Statement insert = prepare(
        "INSERT INTO vault_key (id, opslimit, memlimit, salt, wrapped_key) "
        "VALUES (1, ?1, ?2, ?3, ?4)");
    bind_wrap(insert, 1, wrap).run();
    std::size_t sealed = 0;
    seal_rows(key, &sealed);
    transaction.commit();
  }
  // Outside the block, since SQLite cannot checkpoint while this connection's write transaction is
  // open.
  checkpoint(db_.get());
  return true;
}

std::size_t Vault::seal_unsealed(const GuardedBytes& key) {
  std::size_t sealed = 0;
  {
    // A plain read that spares the usual unlock the write lock and the checkpoint. Its answer may
    // be out of date by the time the transaction starts, which does no harm: seal_rows selects the
    // rows again and reports how many it sealed.
    Statement any = prepare("SELECT 1 FROM credentials WHERE sealed = 0 LIMIT 1");
    if (!any.step()) {
      return 0;
    }
  }
  Transaction transaction(db_.get());
  seal_rows(key, &sealed);
  transaction.commit();
  checkpoint(db_.get());
  return sealed;
}

bool Vault::replace_key_wrap(const KeyWrap& current, const KeyWrap& replacement) {
  // Compare and swap in a single statement: the row matches only while it still holds the current
  // salt and wrapped key. If another process has replaced them, no row changes and the result is
  // false.
  Statement update = prepare(
      "UPDATE vault_key SET opslimit = ?1, memlimit = ?2, salt = ?3, wrapped_key = ?4 "
      "WHERE id = 1 AND salt = ?5 AND wrapped_key = ?6");
  bind_wrap(update, 1, replacement).bind(5, current.salt).bind(6, current.wrapped_key).run();
  return sqlite3_changes(db_.get()) == 1;
}

void Vault::add(const StoredCredential& credential, const GuardedBytes& key) {
  Statement insert = prepare(
      "INSERT INTO credentials (credential_id, rp_id, user_name, user_handle, "
      "algorithm, private_key, sealed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)");
  // The row is inserted with sealed = 1, so the key must be sealed before it is bound; seal_rows
  // will not pick the row up later.
  insert.bind(1, credential.credential_id)
      .bind(2, credential.rp_id)
      .bind(3, credential.user_name)
      .bind(4, credential.user_handle)
      .bind(5, static_cast<std::int64_t>(credential.algorithm))
      .bind(6, seal(key, credential.private_key.view(),
                    credential_associated_data(credential.credential_id, credential.rp_id)));
  insert.run();  // one statement outside a transaction: committed when it returns
}

SecretBytes Vault::private_key(const CredentialIdentity& identity, const GuardedBytes& key) {
  Statement query =
      prepare("SELECT private_key, sealed, credential_id, rp_id FROM credentials WHERE id = ?1");
  query.bind(1, identity.row);
  if (!query.step()) {
    throw VaultError("the credential was deleted meanwhile");
  }
  if (query.integer(1) == 0) {
    return SecretBytes(query.blob(0));  // written by an earlier version since the last unlock
  }
  // Bound to what the row says now: a row whose site or ID was changed does not open.
  std::optional<SecretBytes> opened =
      open_sealed(key, query.blob(0), credential_associated_data(query.blob(2), query.text(3)));
  // Opening proves only that the row agrees with itself. The second test compares it with the
  // identity the caller read earlier, whose site may no longer be the row's.
  if (!opened || query.text(3) != identity.rp_id) {
    throw VaultError("the credential's private key does not open with this vault's key");
  }
  return std::move(*opened);
}

std::vector<CredentialIdentity> Vault::identities(std::string_view rp_id,
                                                  const std::vector<Bytes>& credential_ids) {
  Statement query = prepare("SELECT " + std::string(kIdentityColumns) +
                            " FROM credentials WHERE rp_id = ?1 AND hidden = 0 ORDER BY id DESC");
  query.bind(1, rp_id);
  std::vector<CredentialIdentity> stored;
  while (query.step()) {
    stored.push_back(read_identity(query));
  }
  if (credential_ids.empty()) {
    return stored;
  }
  // A request may name hundreds of thousands of IDs, and a query for each would hold the desktop
  // for seconds. The relying party's own credentials are few, so they go into the table and the
  // list is walked once.
  std::unordered_map<std::string_view, std::size_t> index_of;
  // The keys are views into the credential IDs in stored, so stored must not be changed or moved
  // from until the lookups below are done.
  index_of.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    index_of.emplace(as_text(stored[i].credential_id), i);
  }
  // Marking instead of copying at once keeps the newest-first order and drops repeats. With C, B,
  // A stored and A, C, A, X asked for, the result is C, A.
  std::vector<bool> listed(stored.size(), false);
  for (const Bytes& id : credential_ids) {
    if (const auto found = index_of.find(as_text(id)); found != index_of.end()) {
      listed[found->second] = true;
    }
  }
  std::vector<CredentialIdentity> out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (listed[i]) {
      out.push_back(std::move(stored[i]));
    }
  }
  return out;
}

std::optional<CredentialIdentity> Vault::identity(std::string_view rp_id,
                                                  std::span<const std::uint8_t> credential_id) {
  Statement query = prepare("SELECT " + std::string(kIdentityColumns) +
                            " FROM credentials WHERE rp_id = ?1 AND credential_id = ?2"
                            " AND hidden = 0");
  query.bind(1, rp_id).bind(2, credential_id);
  if (!query.step()) {
    return std::nullopt;
  }
  return read_identity(query);
}

// Unlike identity, this does not filter on hidden, so a credential hidden from sign-in is still
// found.
std::optional<CredentialIdentity> Vault::identity_with_id(
    std::span<const std::uint8_t> credential_id) {
  Statement query = prepare("SELECT " + std::string(kIdentityColumns) +
                            " FROM credentials WHERE credential_id = ?1");
  query.bind(1, credential_id);
  if (!query.step()) {
    return std::nullopt;
  }
  return read_identity(query);
}

std::vector<CredentialIdentity> Vault::all_identities() {
  Statement query =
      prepare("SELECT " + std::string(kIdentityColumns) + " FROM credentials ORDER BY rp_id, id");
  std::vector<CredentialIdentity> out;
  while (query.step()) {
    out.push_back(read_identity(query));
  }
  return out;
}

// An empty list must be answered here, because identities would take it to mean every credential
// of the site. Hidden credentials do not count, as identities leaves them out.
bool Vault::holds_any(std::string_view rp_id, const std::vector<Bytes>& credential_ids) {
  return !credential_ids.empty() && !identities(rp_id, credential_ids).empty();
}

bool Vault::remove(std::span<const std::uint8_t> credential_id) {
  prepare("DELETE FROM credentials WHERE credential_id = ?1").bind(1, credential_id).run();
  // Reports on the connection's latest change, so no other write may come between the statement
  // and this call.
  return sqlite3_changes(db_.get()) == 1;
}

// SQLite counts the rows an UPDATE matched, even when the value stays the same, so hiding a hidden
// credential again still gives true.
bool Vault::set_hidden(std::span<const std::uint8_t> credential_id, bool hidden) {
  prepare("UPDATE credentials SET hidden = ?1 WHERE credential_id = ?2")
      .bind(1, static_cast<std::int64_t>(hidden ? 1 : 0))
      .bind(2, credential_id)
      .run();
  return sqlite3_changes(db_.get()) == 1;
}

bool Vault::rename(std::span<const std::uint8_t> credential_id, std::string_view user_name) {
  prepare("UPDATE credentials SET user_name = ?1 WHERE credential_id = ?2")
      .bind(1, user_name)
      .bind(2, credential_id)
      .run();
  return sqlite3_changes(db_.get()) == 1;
}

std::size_t Vault::size() {
  Statement query = prepare("SELECT COUNT(*) FROM credentials");
  // COUNT(*) yields one row even for an empty table, so the result of step needs no check. Hidden
  // credentials are included.
  query.step();
  return static_cast<std::size_t>(query.integer(0));
}

}  // namespace quorvalin_desktop
