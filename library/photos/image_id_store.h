// The photo library's imageIDs in SQLite: one row per photo, keyed by album and file
// name. IDs come from an AUTOINCREMENT key, so they are never reused, and a photo keeps
// its ID across runs. The database is opened lazily, at the first question.
//
// One store belongs to one library object, used by one thread at a time; several stores
// over the same database may work at once (WAL journal, busy timeout).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/db/Database.h"
#include "os/fs/fs.h"

namespace library::photos {

class ImageIDStore {
 public:
  ImageIDStore(std::string_view phoneDatabasePath, os::fs::FileSystem& files)
      : phonePath_(phoneDatabasePath), files_(files) {}
  ImageIDStore(const ImageIDStore&) = delete;
  ImageIDStore& operator=(const ImageIDStore&) = delete;

  // The IDs of `names` in `album`, giving new ones to names seen for the first time.
  // Nothing, with an error line, when the database cannot be used. A name whose ID
  // would not fit in 32 bits is left out, with an error line.
  std::optional<std::map<std::string, int32_t>> IDsForAlbum(const std::string& album,
                                                            const std::vector<std::string>& names);

 private:
  bool Ready();
  bool Open();
  bool Execute(const char* sql);
  bool ReadAlbum(const std::string& album, std::map<std::string, int64_t>& ids);
  bool AddNames(const std::string& album, const std::vector<std::string>& names);

  std::string phonePath_;
  os::fs::FileSystem& files_;
  std::optional<os::db::Database> db_;
  bool failed_ = false;  // opening failed; this store does not try again
};

}  // namespace library::photos
