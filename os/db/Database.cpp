/*
 * Wraps SQLite's connection and statement handles in move-only owners that close or finalize them
 * on destruction. A caller opens a Database, prepares a Statement from it, binds parameters, then
 * calls Next and reads columns while it reports a row; Reset readies the statement for another
 * run. Failures come back as return values, and the connection keeps the message for LastError.
 */
#include "os/db/Database.h"

#include <sqlite3.h>

#include <utility>

namespace os::db {

Statement::Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

// SQLite refuses a bind on a statement that has been stepped and not Reset, which shows here as
// false.
bool Statement::Bind(int index, std::optional<std::string_view> text) {
  if (!statement_) return false;
  if (!text) return sqlite3_bind_null(statement_, index) == SQLITE_OK;
  return sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

bool Statement::Bind(int index, int64_t value) {
  return statement_ && sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
}

Statement::Step Statement::Next() {
  if (!statement_) return Step::kError;
  switch (sqlite3_step(statement_)) {
    case SQLITE_ROW:
      return Step::kRow;
    case SQLITE_DONE:
      return Step::kDone;
    default:
      return Step::kError;
  }
}

void Statement::Reset() {
  if (statement_) sqlite3_reset(statement_);
}

std::optional<std::string_view> Statement::Text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its byte count. The view points into SQLite's memory and ends with the next Next, Reset
  // or destruction of the statement.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int length = sqlite3_column_bytes(statement_, column);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<Database> Database::Open(const std::string& hostPath, int busyMs, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : "no memory";
    // A failed open usually still yields a handle; it holds the message, so it is closed only
    // after that is copied.
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, busyMs);
  return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close refuses while statements are still open, so each Statement must be destroyed
// before its Database.
Database::~Database() { sqlite3_close(db_); }

bool Database::Execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Statement Database::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  return Statement(statement);
}

std::string Database::LastError() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

}  // namespace os::db
