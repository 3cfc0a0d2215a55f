/*
 * Maps an album's file names to lasting numeric IDs through a SQLite table. IDsForAlbum drives the
 * rest: it opens the database when first needed, reads the rows the album already has, inserts the
 * names not among them in one transaction, and reads again to learn their IDs. The helpers
 * dereference db_ unchecked, so they may run only once it holds a database.
 */
#include "library/photos/image_id_store.h"

#include <cstdint>
#include <limits>

#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library::photos {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// "/a/b/c.sqlite" gives "/a/b"; a path with no slash comes back whole, because substr takes npos
// as "to the end".
std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

bool ImageIDStore::Execute(const char* sql) {
  if (db_->Execute(sql)) return true;
  Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), db_->LastError().c_str());
  return false;
}

bool ImageIDStore::Ready() {
  // A failed opening is remembered in failed_, so later calls return false at once, without
  // another attempt or another error line.
  if (!db_ && !failed_) failed_ = !Open();
  return db_.has_value();
}

bool ImageIDStore::Open() {
  std::optional<std::string> host = files_.HostPath(phonePath_);
  if (!host || !files_.MakeDirectories(ParentOf(phonePath_), 0755)) {
    Log(Level::Error, "Photo library database %s: no folder for it", phonePath_.c_str());
    return false;
  }
  std::string error;
  db_ = os::db::Database::Open(*host, kBusyTimeoutMs, &error);
  if (!db_) {
    Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), error.c_str());
    return false;
  }
  // WAL with NORMAL sync: a commit costs no fsync, and readers never wait for a writer.
  if (Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
              "CREATE TABLE IF NOT EXISTS photo ("
              " id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " album TEXT NOT NULL,"
              " name TEXT NOT NULL,"
              " UNIQUE (album, name))")) {
    return true;
  }
  // Ready judges by db_ holding a value, so a database that opened but could not be set up is
  // dropped here. Execute has already read its error text by then.
  db_.reset();
  return false;
}

bool ImageIDStore::ReadAlbum(const std::string& album, std::map<std::string, int64_t>& ids) {
  os::db::Statement select = db_->Prepare("SELECT name, id FROM photo WHERE album = ?1");
  if (!select.Bind(1, std::string_view(album))) return false;
  os::db::Statement::Step step;
  // The loop ends on the last row or on an error, and only kDone counts as success, so a partial
  // read is never taken for the whole album. Existing entries are overwritten, which lets the same
  // map be read into twice.
  while ((step = select.Next()) == os::db::Statement::Step::kRow) {
    ids[std::string(select.Text(0).value_or(""))] = select.Integer(1);
  }
  return step == os::db::Statement::Step::kDone;
}

bool ImageIDStore::AddNames(const std::string& album, const std::vector<std::string>& names) {
  // IMMEDIATE takes the write lock here, so any wait for another writer comes before the first
  // insert and not in the middle of the transaction.
  if (!Execute("BEGIN IMMEDIATE")) return false;
  os::db::Statement insert = db_->Prepare("INSERT OR IGNORE INTO photo (album, name) VALUES (?1, ?2)");
  bool ok = static_cast<bool>(insert);
  for (size_t i = 0; ok && i < names.size(); ++i) {
    ok = insert.Bind(1, std::string_view(album)) && insert.Bind(2, std::string_view(names[i])) &&
         insert.Next() == os::db::Statement::Step::kDone;
    // SQLite accepts new bindings only on a statement that has been reset, so this must come
    // before the next name is bound.
    insert.Reset();
  }
  if (ok) return Execute("COMMIT");
  // Logged before the rollback, which would replace the connection's last error with its own
  // result.
  Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), db_->LastError().c_str());
  Execute("ROLLBACK");
  return false;
}

std::optional<std::map<std::string, int32_t>> ImageIDStore::IDsForAlbum(const std::string& album,
                                                                        const std::vector<std::string>& names) {
  if (!Ready()) return std::nullopt;
  std::map<std::string, int64_t> known;
  if (!ReadAlbum(album, known)) {
    Log(Level::Error, "Photo library database %s: %s", phonePath_.c_str(), db_->LastError().c_str());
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
    // SQLite's keys are 64-bit: 2147483647 still fits, while 2147483648 would turn negative in the
    // cast, so that name is skipped.
    if (found->second > std::numeric_limits<int32_t>::max()) {
      Log(Level::Error, "Photo library: no imageID left for %s/%s", album.c_str(), name.c_str());
      continue;
    }
    ids[name] = static_cast<int32_t>(found->second);
  }
  return ids;
}

}  // namespace library::photos
