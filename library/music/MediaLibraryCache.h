// The tag cache of the music library: one row per track file, keyed by its phone path,
// valid while the file keeps its size and modification time. Kept in SQLite at
// /var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb below the device root.
// One instance is used by one thread at a time (the library's scan).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text/TextPool.h"
#include "media/tags/TrackTags.h"
#include "os/db/Database.h"
#include "os/fs/fs.h"

namespace library {

class MediaLibraryCache {
 public:
  struct Row {
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    media::tags::TrackTags tags;
  };

  // Opens the database, creating it and its folder where missing. A file that is not a
  // database of this form is replaced. When none can be opened the cache is closed
  // (with an error line): it holds nothing and stores nothing.
  explicit MediaLibraryCache(os::fs::FileSystem& files = os::fs::Process());
  ~MediaLibraryCache();
  MediaLibraryCache(const MediaLibraryCache&) = delete;
  MediaLibraryCache& operator=(const MediaLibraryCache&) = delete;

  bool isOpen() const { return db_.has_value(); }

  // Every stored row with its path, in no order; empty when closed or unreadable.
  // Artist and album names come from `names`, so each is held once.
  std::vector<std::pair<base::SharedText, Row>> LoadAll(base::TextPool& names);

  // In one transaction: writes the rows of `changed` and deletes those of `removed`.
  // False, with an error line, when that failed (the database is left as it was).
  bool Update(const std::vector<std::pair<base::SharedText, Row>>& changed, const std::vector<std::string>& removed);

 private:
  bool OpenAt(const std::string& hostPath);

  os::fs::FileSystem& files_;
  std::optional<os::db::Database> db_;
};

}  // namespace library
