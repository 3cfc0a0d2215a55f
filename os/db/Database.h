// A database file on the host (SQLite): opened or created, statements prepared, bound,
// stepped and read. The one place the program speaks SQLite; the library layer keeps its
// tag cache and photo identities through it. One object per thread at a time: a
// connection is opened without SQLite's own lock around each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace os::db {

class Statement {
 public:
  enum class Step { kRow, kDone, kError };

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // False when the statement could not be prepared: every step then fails.
  explicit operator bool() const { return statement_ != nullptr; }

  // Parameters count from 1. The text is copied; an absent one binds NULL. False on an
  // error.
  bool Bind(int index, std::optional<std::string_view> text);
  bool Bind(int index, int64_t value);
  // The next row, the end, or an error.
  Step Next();
  // Back to before the first row, keeping the bindings, for another run.
  void Reset();

  // Columns of the current row, from 0. A NULL text is nothing; a NULL number 0.
  std::optional<std::string_view> Text(int column) const;
  int64_t Integer(int column) const;

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  sqlite3_stmt* statement_ = nullptr;
};

class Database {
 public:
  // Opens the file at `hostPath`, creating it when it is not there, with a wait of
  // `busyMs` for another connection's lock. Nothing when it cannot be opened; `error`
  // then says why.
  static std::optional<Database> Open(const std::string& hostPath, int busyMs, std::string* error);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements that return no rows; false on an error (LastError).
  bool Execute(const char* sql);
  Statement Prepare(const char* sql);
  // The message of the last error on this database.
  std::string LastError() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace os::db
