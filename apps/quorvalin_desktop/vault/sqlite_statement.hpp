#pragma once
// Thin owning handles for SQLite connections and prepared statements. Every query in the vault
// goes through a prepared statement with bound parameters; no text is ever spliced into SQL.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvalin_desktop {

// A failed SQLite call: the operation and SQLite's own message.
class VaultError : public std::runtime_error {
 public:
  explicit VaultError(const std::string& what, int code = 0)
      : std::runtime_error(what), code_(code) {}
  // SQLite's primary result code (SQLITE_BUSY, ...); 0 for failures outside SQLite.
  int code() const { return code_; }

 private:
  int code_;
};

struct CloseDatabase {
  void operator()(sqlite3* db) const;
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// Throws VaultError("<what>: <SQLite's message>").
[[noreturn]] void throw_sqlite_error(sqlite3* db, std::string_view what);

// One prepared statement on `db`, which must outlive it. Used by one thread at a time.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Blobs and texts are copied by SQLite.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::span<const std::uint8_t> blob);
  Statement& bind(int index, std::int64_t value);

  // Steps once: true when a row is ready, false when the statement is done.
  bool step();
  // Steps until done; for statements that return no rows.
  void run();

  // Columns of the current row, numbered from 0.
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::span<const std::uint8_t> blob(int column) const;  // valid until the next step

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Runs `sql` (no parameters, no rows) on `db`.
void execute(sqlite3* db, std::string_view sql);

}  // namespace quorvalin_desktop
