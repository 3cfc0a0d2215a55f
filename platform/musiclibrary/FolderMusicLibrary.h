// The music library over the music library folder, /var/mobile/Media/iTunes_Control/Music
// below the device root (or the host folder mounted there): every audio file at any
// depth is a track, in byte order of its path relative to the folder. Title, artist,
// album and playing time come from the file's tags; a track without a title tag is
// titled by its file name without extension. Tags are cached (MediaLibraryCache), so a
// query reads only the tags of files that are new or changed since the last one.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "platform/musiclibrary/musiclibrary.h"

namespace platform {

class FolderMusicLibrary : public MusicLibrary {
 public:
  // The prefix of every track's path: the library folder written with the double slash
  // the phone's library uses.
  static constexpr std::string_view kTrackPathPrefix = "/var/mobile/Media//iTunes_Control/Music";

  // What the last query did.
  struct ScanCounts {
    size_t tracks = 0;    // tracks found
    size_t tagsRead = 0;  // files whose tags were read (not in the cache, or changed)
    size_t dropped = 0;   // cache rows of files that are gone
  };

  // Walks the folder, reads what the cache lacks and brings the cache up to date.
  // Folders that cannot be read are left out with an error line; symbolic links to
  // folders are not followed. Queries from several threads run one after another.
  MLQuery MakeQuery() override;

  ScanCounts LastScan() const;

 private:
  mutable std::mutex mutex_;  // one scan at a time; guards lastScan_
  ScanCounts lastScan_;
};

}  // namespace platform
