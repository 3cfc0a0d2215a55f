#include "library/photos/image_id_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library::photos {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Finalizes a prepared statement when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  bool Bind(int index, const std::string& text) {
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

ImageIDStore::~ImageIDStore() { sqlite3_close(db_); }

bool ImageIDStore::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), sqlite3_errmsg(db_));
  return false;
}

bool ImageIDStore::Ready() {
  if (!db_ && !failed_) failed_ = !Open();
  return db_ != nullptr;
}

bool ImageIDStore::Open() {
  std::optional<std::string> host = os::fs::HostPath(phonePath_);
  if (!host || !os::fs::MakeDirectories(ParentOf(phonePath_), 0755)) {
    Log(Level::Error, "Photo library database %s: no folder for it", phonePath_.c_str());
    return false;
  }
  if (sqlite3_open_v2(host->c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL with NORMAL sync: a commit costs no fsync, and readers never wait for a writer.
    if (Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                "CREATE TABLE IF NOT EXISTS photo ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " album TEXT NOT NULL,"
                " name TEXT NOT NULL,"
                " UNIQUE (album, name))")) {
      return true;
    }
  } else {
    Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), db_ ? sqlite3_errmsg(db_) : "no memory");
  }
  sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

bool ImageIDStore::ReadAlbum(const std::string& album, std::map<std::string, int64_t>& ids) {
  Statement select(db_, "SELECT name, id FROM photo WHERE album = ?1");
  if (!select.get() || !select.Bind(1, album)) return false;
  int step;
  while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
    int length = sqlite3_column_bytes(select.get(), 0);
    ids[std::string(text ? text : "", static_cast<size_t>(length))] = sqlite3_column_int64(select.get(), 1);
  }
  return step == SQLITE_DONE;
}

bool ImageIDStore::AddNames(const std::string& album, const std::vector<std::string>& names) {
  if (!Execute("BEGIN IMMEDIATE")) return false;
  Statement insert(db_, "INSERT OR IGNORE INTO photo (album, name) VALUES (?1, ?2)");
  bool ok = insert.get() != nullptr;
  for (size_t i = 0; ok && i < names.size(); ++i) {
    ok = insert.Bind(1, album) && insert.Bind(2, names[i]) && sqlite3_step(insert.get()) == SQLITE_DONE;
    sqlite3_reset(insert.get());
  }
  if (ok) return Execute("COMMIT");
  Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), sqlite3_errmsg(db_));
  Execute("ROLLBACK");
  return false;
}

std::optional<std::map<std::string, int32_t>> ImageIDStore::IDsForAlbum(const std::string& album,
                                                                        const std::vector<std::string>& names) {
  if (!Ready()) return std::nullopt;
  std::map<std::string, int64_t> known;
  if (!ReadAlbum(album, known)) {
    Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), sqlite3_errmsg(db_));
    return std::nullopt;
  }
  std::vector<std::string> unseen;
  for (const std::string& name : names)
    if (!known.contains(name)) unseen.push_back(name);
  // Another library object may add the same names meanwhile; reading again after the
  // insert gives whichever ID won.
  if (!unseen.empty() && (!AddNames(album, unseen) || !ReadAlbum(album, known))) return std::nullopt;

  std::map<std::string, int32_t> ids;
  for (const std::string& name : names) {
    auto found = known.find(name);
    if (found == known.end()) continue;
    if (found->second > std::numeric_limits<int32_t>::max()) {
      Log(Level::Error, "Photo library: no imageID left for %s/%s", album.c_str(), name.c_str());
      continue;
    }
    ids[name] = static_cast<int32_t>(found->second);
  }
  return ids;
}

}  // namespace library::photos
