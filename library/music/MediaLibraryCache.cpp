#include "library/music/MediaLibraryCache.h"

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library {
namespace {

constexpr std::string_view kFolder = "/var/mobile/Media/iTunes_Control/iTunes";
constexpr std::string_view kDatabase = "/var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb";
// Version 2 reads more tags (a WAV's INFO, an AIFF's texts) and keeps whether a file can
// be played: the rows of version 1 are read again rather than believed.
constexpr int kSchemaVersion = 2;
constexpr int kRereadVersion = 1;

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS track_tags ("
    " path TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " title TEXT, artist TEXT, album TEXT, duration_ms INTEGER NOT NULL, playable INTEGER NOT NULL)";
constexpr const char* kSelect =
    "SELECT path, size, mtime_ns, title, artist, album, duration_ms, playable FROM track_tags";
constexpr const char* kUpsert =
    "INSERT OR REPLACE INTO track_tags (path, size, mtime_ns, title, artist, album, duration_ms, playable)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kDelete = "DELETE FROM track_tags WHERE path = ?1";

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The column's text; nothing for NULL.
std::optional<std::string_view> ColumnText(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(statement, column);
  int length = sqlite3_column_bytes(statement, column);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

base::SharedText ColumnName(sqlite3_stmt* statement, int column, base::TextPool& names) {
  std::optional<std::string_view> text = ColumnText(statement, column);
  return text ? names.Intern(*text) : base::SharedText();
}

int BindText(sqlite3_stmt* statement, int index, const base::SharedText& text) {
  if (!text) return sqlite3_bind_null(statement, index);
  return sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.view().size()), SQLITE_STATIC);
}

}  // namespace

MediaLibraryCache::MediaLibraryCache() {
  std::optional<std::string> host = os::fs::HostPath(kDatabase);
  if (!host || !os::fs::MakeDirectories(kFolder, 0755)) {
    Log(Level::Error, "Music library cache: no folder for %s", std::string(kDatabase).c_str());
    return;
  }
  if (OpenAt(*host)) return;
  // Only a cache: a file of another form is replaced rather than worked around.
  Log(Level::Error, "Music library cache %s is unreadable; rebuilding it", host->c_str());
  std::error_code ignored;
  std::filesystem::remove(*host, ignored);
  std::filesystem::remove(*host + "-journal", ignored);
  if (!OpenAt(*host)) Log(Level::Error, "Music library cache: unable to open %s", host->c_str());
}

MediaLibraryCache::~MediaLibraryCache() { Close(); }

bool MediaLibraryCache::OpenAt(const std::string& hostPath) {
  if (sqlite3_open_v2(hostPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  int version = -1;
  {
    Statement pragma(db_, "PRAGMA user_version");
    if (pragma && sqlite3_step(pragma.get()) == SQLITE_ROW) version = sqlite3_column_int(pragma.get(), 0);
  }
  bool ok = version == kSchemaVersion || version == 0 || version == kRereadVersion;
  if (ok && version == kRereadVersion) ok = Execute("DROP TABLE IF EXISTS track_tags");
  if (ok && version != kSchemaVersion) {
    ok = Execute(kCreate) && Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  }
  ok = ok && Statement(db_, kSelect);
  if (!ok) Close();
  return ok;
}

bool MediaLibraryCache::Execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void MediaLibraryCache::Close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>> MediaLibraryCache::LoadAll(base::TextPool& names) {
  std::vector<std::pair<base::SharedText, Row>> rows;
  if (!db_) return rows;
  Statement select(db_, kSelect);
  if (!select) return rows;
  sqlite3_stmt* statement = select.get();
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::optional<std::string_view> path = ColumnText(statement, 0);
    if (!path) continue;
    Row row;
    row.size = static_cast<uint64_t>(sqlite3_column_int64(statement, 1));
    row.modifiedNs = sqlite3_column_int64(statement, 2);
    if (std::optional<std::string_view> title = ColumnText(statement, 3)) row.tags.title = base::SharedText(*title);
    row.tags.artist = ColumnName(statement, 4, names);
    row.tags.album = ColumnName(statement, 5, names);
    row.tags.durationInMS = sqlite3_column_int(statement, 6);
    row.tags.playable = sqlite3_column_int(statement, 7) != 0;
    rows.emplace_back(base::SharedText(*path), std::move(row));
  }
  if (rc != SQLITE_DONE) {
    Log(Level::Error, "Music library cache: read failed: %s", sqlite3_errmsg(db_));
    rows.clear();
  }
  return rows;
}

bool MediaLibraryCache::Update(const std::vector<std::pair<base::SharedText, Row>>& changed,
                               const std::vector<std::string>& removed) {
  if (!db_) return false;
  if (changed.empty() && removed.empty()) return true;
  if (!Execute("BEGIN IMMEDIATE")) {
    Log(Level::Error, "Music library cache: update failed: %s", sqlite3_errmsg(db_));
    return false;
  }
  bool ok = true;
  {
    Statement upsert(db_, kUpsert);
    Statement erase(db_, kDelete);
    ok = upsert && erase;
    for (size_t i = 0; ok && i < changed.size(); ++i) {
      const auto& [path, row] = changed[i];
      sqlite3_stmt* statement = upsert.get();
      sqlite3_reset(statement);
      ok = BindText(statement, 1, path) == SQLITE_OK &&
           sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(row.size)) == SQLITE_OK &&
           sqlite3_bind_int64(statement, 3, row.modifiedNs) == SQLITE_OK &&
           BindText(statement, 4, row.tags.title) == SQLITE_OK &&
           BindText(statement, 5, row.tags.artist) == SQLITE_OK &&
           BindText(statement, 6, row.tags.album) == SQLITE_OK &&
           sqlite3_bind_int(statement, 7, row.tags.durationInMS) == SQLITE_OK &&
           sqlite3_bind_int(statement, 8, row.tags.playable ? 1 : 0) == SQLITE_OK &&
           sqlite3_step(statement) == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < removed.size(); ++i) {
      sqlite3_stmt* statement = erase.get();
      sqlite3_reset(statement);
      ok = sqlite3_bind_text(statement, 1, removed[i].data(), static_cast<int>(removed[i].size()), SQLITE_STATIC) ==
               SQLITE_OK &&
           sqlite3_step(statement) == SQLITE_DONE;
    }
  }
  if (ok && Execute("COMMIT")) return true;
  Log(Level::Error, "Music library cache: update failed: %s", sqlite3_errmsg(db_));
  Execute("ROLLBACK");
  return false;
}

}  // namespace library
