#include "apps/quorvalin_desktop/vault/vault_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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

constexpr std::string_view kCredentials = R"sql(
CREATE TABLE IF NOT EXISTS credentials (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  credential_id BLOB NOT NULL UNIQUE,
  rp_id TEXT NOT NULL,
  user_name TEXT NOT NULL,
  user_handle BLOB NOT NULL,
  algorithm INTEGER NOT NULL,
  private_key BLOB NOT NULL,
  sealed INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0
))sql";

constexpr std::string_view kVaultKey = R"sql(
CREATE TABLE IF NOT EXISTS vault_key (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  opslimit INTEGER NOT NULL,
  memlimit INTEGER NOT NULL,
  salt BLOB NOT NULL,
  wrapped_key BLOB NOT NULL
))sql";

// Every lookup names the relying party.
constexpr std::string_view kRelyingPartyIndex =
    "CREATE INDEX IF NOT EXISTS credentials_by_rp_id ON credentials (rp_id)";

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

bool has_column(sqlite3* db, std::string_view name) {
  Statement query(db, "SELECT COUNT(*) FROM pragma_table_info('credentials') WHERE name = ?1");
  query.bind(1, name);
  return query.step() && query.integer(0) == 1;
}

// The tables, and the `sealed` and `hidden` columns in a vault of an earlier version (its rows
// are in the clear and offered: 0). One transaction, so that two processes opening an old vault at
// once add it once.
void create_schema(sqlite3* db) {
  execute(db, "BEGIN IMMEDIATE");
  try {
    execute(db, kCredentials);
    if (!has_column(db, "sealed")) {
      execute(db, "ALTER TABLE credentials ADD COLUMN sealed INTEGER NOT NULL DEFAULT 0");
    }
    if (!has_column(db, "hidden")) {
      execute(db, "ALTER TABLE credentials ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0");
    }
    execute(db, kVaultKey);
    execute(db, kRelyingPartyIndex);
    execute(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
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
  execute(db.get(), "PRAGMA secure_delete=ON");
  // WAL lets readers go on while another connection writes; FULL syncs every commit in WAL mode.
  // Switching to WAL takes the file exclusively and SQLite refuses it at once, without its busy
  // handler, while another connection does the same; so the set-up is retried here.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  while (true) {
    try {
      Statement(db.get(), "PRAGMA journal_mode=WAL").run();
      execute(db.get(), "PRAGMA synchronous=FULL");
      create_schema(db.get());
      return db;
    } catch (const VaultError& error) {
      if (error.code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) {
        throw;
      }
    }
    std::this_thread::sleep_for(kSetUpRetryPause);
  }
}

}  // namespace

Database open_vault_file(const std::string& path) {
  create_owner_only_directories(path);
  require_private_directory(directory_of(path));
  create_owner_only_file(path);
  require_private_journals(path);
  return open_database(path);
}

}  // namespace quorvalin_desktop
