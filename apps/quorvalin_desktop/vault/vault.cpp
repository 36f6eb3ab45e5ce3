#include "apps/quorvalin_desktop/vault/vault.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/vault/ownership.hpp"

namespace quorvalin_desktop {
namespace {

// Writers of other connections hold the lock for one short transaction each; this only has to
// outlast a slow disk.
constexpr int kBusyTimeoutMilliseconds = 30000;
constexpr std::chrono::milliseconds kSetUpRetryPause{5};

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS credentials (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  credential_id BLOB NOT NULL UNIQUE,
  rp_id TEXT NOT NULL,
  user_name TEXT NOT NULL,
  user_handle BLOB NOT NULL,
  algorithm INTEGER NOT NULL,
  private_key BLOB NOT NULL
))sql";

// Every lookup names the relying party.
constexpr std::string_view kRelyingPartyIndex =
    "CREATE INDEX IF NOT EXISTS credentials_by_rp_id ON credentials (rp_id)";

constexpr std::string_view kColumns =
    "id, credential_id, rp_id, user_name, user_handle, algorithm, private_key";

[[noreturn]] void throw_errno(std::string_view what, const std::string& path) {
  throw VaultError(std::string(what) + " " + path + ": " + std::strerror(errno));
}

void create_owner_only_directories(const std::string& file_path) {
  const std::size_t last = file_path.rfind('/');
  if (last == std::string::npos || last == 0) {
    return;
  }
  for (std::size_t slash = file_path.find('/', 1); slash != std::string::npos && slash <= last;
       slash = file_path.find('/', slash + 1)) {
    const std::string directory = file_path.substr(0, slash);
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      throw_errno("cannot create the vault directory", directory);
    }
  }
}

// The directory the vault file is in: the application group's container by default.
std::string directory_of(const std::string& file_path) {
  const std::size_t last = file_path.rfind('/');
  if (last == std::string::npos) {
    return ".";
  }
  return last == 0 ? "/" : file_path.substr(0, last);
}

struct CloseDescriptor {
  int fd;
  ~CloseDescriptor() { ::close(fd); }
};

// SQLite gives its journal files the database file's permissions, so making this one
// owner-only covers them too. A file that is not the user's alone is refused before anything is
// read from it; one that others may only read is tightened.
void create_owner_only_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw_errno("cannot open the vault file", path);
  }
  const CloseDescriptor closing{fd};
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0) {
    throw_errno("cannot look at the vault file", path);
  }
  if (auto problem = unsafe_ownership(path, metadata)) {
    throw VaultError(*problem);
  }
  if (::fchmod(fd, 0600) != 0) {
    throw_errno("cannot make the vault file owner-only", path);
  }
}

// Journal files left by an earlier run are used as they are, so they must be the user's too.
void require_private_journals(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string journal = path + suffix;
    struct stat metadata {};
    if (::lstat(journal.c_str(), &metadata) != 0) {
      continue;  // none yet
    }
    if (auto problem = unsafe_ownership(journal, metadata)) {
      throw VaultError(*problem);
    }
  }
}

Database open_database(const std::string& path) {
  sqlite3* raw = nullptr;
  const int result =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (result != SQLITE_OK) {
    throw_sqlite_error(db.get(), "cannot open the vault " + path);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMilliseconds);
  // WAL lets readers go on while another connection writes; FULL syncs every commit in WAL mode.
  // Switching to WAL takes the file exclusively and SQLite refuses it at once, without its busy
  // handler, while another connection does the same; so the set-up is retried here.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  while (true) {
    try {
      Statement(db.get(), "PRAGMA journal_mode=WAL").run();
      execute(db.get(), "PRAGMA synchronous=FULL");
      execute(db.get(), kSchema);
      execute(db.get(), kRelyingPartyIndex);
      return db;
    } catch (const VaultError& error) {
      if (error.code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) {
        throw;
      }
    }
    std::this_thread::sleep_for(kSetUpRetryPause);
  }
}

StoredCredential read_credential(const Statement& row) {
  StoredCredential credential;
  const auto id = row.blob(1);
  credential.credential_id.assign(id.begin(), id.end());
  credential.rp_id = row.text(2);
  credential.user_name = row.text(3);
  const auto handle = row.blob(4);
  credential.user_handle.assign(handle.begin(), handle.end());
  credential.algorithm = static_cast<std::int32_t>(row.integer(5));
  credential.private_key = SecretBytes(row.blob(6));
  return credential;
}

}  // namespace

struct Vault::Found {
  std::int64_t row;
  StoredCredential credential;
};

Vault::Vault(std::string path) : path_(std::move(path)) {
  create_owner_only_directories(path_);
  require_private_directory(directory_of(path_));
  create_owner_only_file(path_);
  require_private_journals(path_);
  db_ = open_database(path_);
}

void Vault::add(const StoredCredential& credential) {
  Statement insert = prepare(
      "INSERT INTO credentials (credential_id, rp_id, user_name, user_handle, "
      "algorithm, private_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  insert.bind(1, credential.credential_id)
      .bind(2, credential.rp_id)
      .bind(3, credential.user_name)
      .bind(4, credential.user_handle)
      .bind(5, static_cast<std::int64_t>(credential.algorithm))
      .bind(6, credential.private_key.view());
  insert.run();  // one statement outside a transaction: committed when it returns
}

std::optional<Vault::Found> Vault::find_row(std::string_view rp_id,
                                            std::span<const std::uint8_t> credential_id) {
  Statement query = prepare("SELECT " + std::string(kColumns) +
                            " FROM credentials WHERE rp_id = ?1 AND credential_id = ?2");
  query.bind(1, rp_id).bind(2, credential_id);
  if (!query.step()) {
    return std::nullopt;
  }
  return Found{query.integer(0), read_credential(query)};
}

std::optional<StoredCredential> Vault::find(std::string_view rp_id,
                                            std::span<const std::uint8_t> credential_id) {
  auto found = find_row(rp_id, credential_id);
  if (!found) {
    return std::nullopt;
  }
  return std::move(found->credential);
}

std::optional<StoredCredential> Vault::most_recent(std::string_view rp_id,
                                                   const std::vector<Bytes>& credential_ids) {
  if (credential_ids.empty()) {
    Statement query = prepare("SELECT " + std::string(kColumns) +
                              " FROM credentials WHERE rp_id = ?1 ORDER BY id DESC LIMIT 1");
    query.bind(1, rp_id);
    if (!query.step()) {
      return std::nullopt;
    }
    return read_credential(query);
  }
  const std::optional<std::int64_t> latest = latest_row_among(rp_id, credential_ids);
  if (!latest) {
    return std::nullopt;
  }
  Statement query = prepare("SELECT " + std::string(kColumns) + " FROM credentials WHERE id = ?1");
  query.bind(1, *latest);
  if (!query.step()) {
    return std::nullopt;  // deleted by another process since
  }
  return read_credential(query);
}

bool Vault::holds_any(std::string_view rp_id, const std::vector<Bytes>& credential_ids) {
  return !credential_ids.empty() && latest_row_among(rp_id, credential_ids).has_value();
}

// One query for the relying party's IDs, however long the list: a request may name hundreds of
// thousands, and a query for each would hold the desktop for seconds. The relying party's own
// credentials are few, so they go into the table and the list is walked once.
std::optional<std::int64_t> Vault::latest_row_among(std::string_view rp_id,
                                                    const std::vector<Bytes>& credential_ids) {
  Statement query = prepare("SELECT id, credential_id FROM credentials WHERE rp_id = ?1");
  query.bind(1, rp_id);
  std::vector<std::pair<std::string, std::int64_t>> stored;
  while (query.step()) {
    const auto id = query.blob(1);
    stored.emplace_back(std::string(reinterpret_cast<const char*>(id.data()), id.size()),
                        query.integer(0));
  }
  std::unordered_map<std::string_view, std::int64_t> row_of;
  row_of.reserve(stored.size());
  for (const auto& [id, row] : stored) {
    row_of.emplace(id, row);
  }
  std::optional<std::int64_t> latest;
  for (const Bytes& id : credential_ids) {
    const auto found =
        row_of.find(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
    if (found != row_of.end() && (!latest || found->second > *latest)) {
      latest = found->second;
    }
  }
  return latest;
}

Statement Vault::prepare(std::string_view sql) {
  ++statements_;
  return Statement(db_.get(), sql);
}

std::size_t Vault::size() {
  Statement query = prepare("SELECT COUNT(*) FROM credentials");
  query.step();
  return static_cast<std::size_t>(query.integer(0));
}

}  // namespace quorvalin_desktop
