/*
 * Stores the tags read from each file in a SQLite table, so that a later run can load them instead
 * of reading the files. The constructor opens the database and checks its version, replacing the
 * file if it does not fit. LoadAll then gives all rows at once, and Update writes a scan's changes
 * in one transaction. If db_ is empty after construction, LoadAll returns no rows and Update
 * returns false.
 */
#include "library/music/MediaLibraryCache.h"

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
// LoadAll reads these columns by position, 0 to 7, so their order must match it.
constexpr const char* kSelect =
    "SELECT path, size, mtime_ns, title, artist, album, duration_ms, playable FROM track_tags";
// The path is the primary key, so a row for a known path replaces the old one.
constexpr const char* kUpsert =
    "INSERT OR REPLACE INTO track_tags (path, size, mtime_ns, title, artist, album, duration_ms, playable)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kDelete = "DELETE FROM track_tags WHERE path = ?1";

// An absent text stays absent rather than becoming an empty one.
std::optional<std::string_view> ToView(const base::SharedText& text) {
  return text ? std::optional<std::string_view>(text.view()) : std::nullopt;
}

}  // namespace

MediaLibraryCache::MediaLibraryCache(os::fs::FileSystem& files) : files_(files) {
  std::optional<std::string> host = files_.HostPath(kDatabase);
  if (!host || !files_.MakeDirectories(kFolder, 0755)) {
    Log(Level::Error, "Music library cache: no folder for %s", std::string(kDatabase).c_str());
    return;
  }
  if (OpenAt(*host)) return;
  // Only a cache: a file of another form is replaced rather than worked around.
  Log(Level::Error, "Music library cache %s is unreadable; rebuilding it", host->c_str());
  files_.RemoveFile(kDatabase);
  // SQLite's rollback journal goes with its database: one left behind could be played back into
  // the new file.
  files_.RemoveFile(std::string(kDatabase) + "-journal");
  if (!OpenAt(*host)) Log(Level::Error, "Music library cache: unable to open %s", host->c_str());
}

MediaLibraryCache::~MediaLibraryCache() = default;

bool MediaLibraryCache::OpenAt(const std::string& hostPath) {
  db_ = os::db::Database::Open(hostPath, 2000, nullptr);
  if (!db_) return false;
  int64_t version = -1;
  if (os::db::Statement pragma = db_->Prepare("PRAGMA user_version"); pragma.Next() == os::db::Statement::Step::kRow) {
    version = pragma.Integer(0);
  }
  // SQLite reports 0 for a new database, which gets its table below. Version 1 loses its table and
  // gets a new one, 2 is used as it is, and any other, such as 3, is refused, so the constructor
  // replaces the file.
  bool ok = version == kSchemaVersion || version == 0 || version == kRereadVersion;
  if (ok && version == kRereadVersion) ok = db_->Execute("DROP TABLE IF EXISTS track_tags");
  if (ok && version != kSchemaVersion) {
    // The version is set last: if creation stops halfway, the old number remains and the next
    // opening repeats these steps.
    ok = db_->Execute(kCreate) && db_->Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  }
  // Preparing the query fails if the table or one of its columns is missing, even when the version
  // fits.
  ok = ok && static_cast<bool>(db_->Prepare(kSelect));
  // Closes the database before the constructor removes its file.
  if (!ok) db_.reset();
  return ok;
}

std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>> MediaLibraryCache::LoadAll(base::TextPool& names) {
  std::vector<std::pair<base::SharedText, Row>> rows;
  if (!db_) return rows;
  os::db::Statement select = db_->Prepare(kSelect);
  if (!select) return rows;
  auto name = [&](int column) {
    std::optional<std::string_view> text = select.Text(column);
    return text ? names.Intern(*text) : base::SharedText();
  };
  os::db::Statement::Step step;
  while ((step = select.Next()) == os::db::Statement::Step::kRow) {
    std::optional<std::string_view> path = select.Text(0);
    if (!path) continue;
    Row row;
    // SQLite integers are signed; Update casts the size the other way, so the value comes back
    // unchanged.
    row.size = static_cast<uint64_t>(select.Integer(1));
    row.modifiedNs = select.Integer(2);
    if (std::optional<std::string_view> title = select.Text(3)) row.tags.title = base::SharedText(*title);
    row.tags.artist = name(4);
    row.tags.album = name(5);
    row.tags.durationInMS = static_cast<int32_t>(select.Integer(6));
    row.tags.playable = select.Integer(7) != 0;
    rows.emplace_back(base::SharedText(*path), std::move(row));
  }
  if (step != os::db::Statement::Step::kDone) {
    Log(Level::Error, "Music library cache: read failed: %s", db_->LastError().c_str());
    // A partial result is discarded whole, so a failed read looks like an empty cache and the
    // files' tags are read again.
    rows.clear();
  }
  return rows;
}

bool MediaLibraryCache::Update(const std::vector<std::pair<base::SharedText, Row>>& changed,
                               const std::vector<std::string>& removed) {
  if (!db_) return false;
  if (changed.empty() && removed.empty()) return true;
  // IMMEDIATE takes the write lock at the start, so a database locked by another writer fails
  // here, before any row is written.
  if (!db_->Execute("BEGIN IMMEDIATE")) {
    Log(Level::Error, "Music library cache: update failed: %s", db_->LastError().c_str());
    return false;
  }
  bool ok = true;
  {
    // Both statements live in this inner block, so they are gone before COMMIT or ROLLBACK runs.
    os::db::Statement upsert = db_->Prepare(kUpsert);
    os::db::Statement erase = db_->Prepare(kDelete);
    ok = upsert && erase;
    for (size_t i = 0; ok && i < changed.size(); ++i) {
      const auto& [path, row] = changed[i];
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      upsert.Reset();
      ok = upsert.Bind(1, ToView(path)) && upsert.Bind(2, static_cast<int64_t>(row.size)) &&
           upsert.Bind(3, row.modifiedNs) && upsert.Bind(4, ToView(row.tags.title)) &&
           upsert.Bind(5, ToView(row.tags.artist)) && upsert.Bind(6, ToView(row.tags.album)) &&
           upsert.Bind(7, int64_t{row.tags.durationInMS}) && upsert.Bind(8, int64_t{row.tags.playable ? 1 : 0}) &&
           upsert.Next() == os::db::Statement::Step::kDone;
    }
    // Skipped if an upsert failed, as `ok` carries over. Deleting a path that has no row still
    // ends in kDone and is no error.
    for (size_t i = 0; ok && i < removed.size(); ++i) {
      erase.Reset();
      ok = erase.Bind(1, std::string_view(removed[i])) && erase.Next() == os::db::Statement::Step::kDone;
    }
  }
  if (ok && db_->Execute("COMMIT")) return true;
  // Also reached when COMMIT itself fails. The message is taken before ROLLBACK, which could
  // replace it.
  Log(Level::Error, "Music library cache: update failed: %s", db_->LastError().c_str());
  db_->Execute("ROLLBACK");
  return false;
}

}  // namespace library
