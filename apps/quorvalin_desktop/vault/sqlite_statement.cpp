/*
 * Wraps SQLite's C calls so that a failed prepare, bind or step becomes a VaultError and handles
 * are released by destructors. A statement is prepared on construction, then bound, then stepped,
 * and its columns are read while a row is current. The binds return the statement itself so that
 * they can be chained.
 */
#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"

#include <sqlite3.h>

namespace quorvalin_desktop {

void CloseDatabase::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

// Reads the message and code from the connection, so it has to run before another call on `db`
// replaces them. The mask reduces an extended code to its primary one: 517 & 0xFF is 5,
// SQLITE_BUSY, which the retry in open_database compares against. A null `db` is reported as
// SQLITE_NOMEM.
void throw_sqlite_error(sqlite3* db, std::string_view what) {
  throw VaultError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"),
                   db ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // If this fails, SQLite leaves `statement_` null, so nothing is lost although the destructor
  // does not run for a constructor that throws.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
      SQLITE_OK) {
    throw_sqlite_error(db, "cannot prepare a vault query");
  }
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    throw_sqlite_error(db_, "cannot bind a vault query parameter");
  }
  return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob with a null pointer would bind NULL; the static byte keeps it a blob.
  static const std::uint8_t kEmpty = 0;
  const void* data = blob.empty() ? &kEmpty : blob.data();
  if (sqlite3_bind_blob64(statement_, index, data, blob.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    throw_sqlite_error(db_, "cannot bind a vault query parameter");
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
    throw_sqlite_error(db_, "cannot bind a vault query parameter");
  }
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result == SQLITE_DONE) {
    return false;
  }
  throw_sqlite_error(db_, "vault query failed");
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
  // The text is fetched before its length because the fetch may convert the value, and the byte
  // count must describe the converted form. A NULL column gives an empty string.
  const auto* characters = sqlite3_column_text(statement_, column);
  const int length = sqlite3_column_bytes(statement_, column);
  return characters ? std::string(reinterpret_cast<const char*>(characters),
                                  static_cast<std::size_t>(length))
                    : std::string();
}

std::span<const std::uint8_t> Statement::blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return bytes ? std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length))
               : std::span<const std::uint8_t>();
}

void execute(sqlite3* db, std::string_view sql) {
  Statement(db, sql).run();
}

}  // namespace quorvalin_desktop
