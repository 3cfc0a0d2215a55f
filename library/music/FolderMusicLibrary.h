// The music library over the music library folder, /var/mobile/Media/iTunes_Control/Music
// below the device root (or the host folder mounted there): every audio file at any
// depth is a track, in byte order of its path relative to the folder. Title, artist,
// album and playing time come from the file's tags; a track without a title tag is
// titled by its file name without extension. Tags are cached (MediaLibraryCache), so a
// query reads only the tags of files that are new or changed since the last one, and
// the library keeps what it found, so an update reads only the folders that changed.
// Until its first walk, the library can also give the tracks the cache holds, as the
// last run left them (CachedQuery); the first update then walks the whole folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>

#include "base/text/TextPool.h"
#include "library/music/KnownTracks.h"
#include "library/music/MediaLibraryCache.h"
#include "library/music/musiclibrary.h"
#include "media/tags/TrackTags.h"
#include "os/fs/FolderWalk.h"

namespace library {

class FolderMusicLibrary : public MusicLibrary {
 public:
  // The prefix of every track's path: the library folder written with the double slash
  // the phone's library uses.
  static constexpr std::string_view kTrackPathPrefix = "/var/mobile/Media//iTunes_Control/Music";

  // The library of the music folder of `files`, which outlives it.
  explicit FolderMusicLibrary(os::fs::FileSystem& files = os::fs::Process()) : files_(files) {}

  // What the last query did.
  struct ScanCounts {
    size_t tracks = 0;    // tracks found that can be played
    size_t examined = 0;  // files whose size and time were looked at
    size_t tagsRead = 0;  // files whose tags were read (not in the cache, or changed)
    size_t dropped = 0;   // cache rows of files that are gone
  };

  // Walks the whole folder, reads what the cache lacks and brings the cache up to date.
  // Folders that cannot be read are left out with an error line; symbolic links to
  // folders are not followed. Queries from several threads run one after another.
  MLQuery MakeQuery() override;
  // After a walk, walks only the changed folders and trees below the library folder
  // (other paths are passed over); before one, walks the whole folder.
  MLQuery UpdateQuery(const os::watch::FolderChanges& changed) override;

  ScanCounts LastScan() const;
  ScanProgress Progress() const override;
  std::optional<MLQuery> CachedQuery() override;
  bool NeedsCheck() const override;

 private:
  // The files walks found, by path relative to the library folder; sorted before Apply.
  using Found = os::fs::FoundFiles;

  os::fs::FileSystem& files_;
  // A walk of the whole folder. Under mutex_.
  MLQuery WholeQuery();
  // The known files that can be played. Under mutex_.
  size_t PlayableCount() const;
  // Takes the cache's rows below the library folder as known_.
  void Remember(std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>>&& rows);
  // The query of known_. Under mutex_.
  MLQuery KnownQuery(bool sameAsLast);
  // Brings known_ and the cache up to `found` (sorted); the known paths in `reconsidered` that
  // were not found are gone. Under mutex_.
  MLQuery Apply(const std::string& hostFolder, MediaLibraryCache& cache, const Found& found,
                const std::vector<base::SharedText>& reconsidered);

  // The tags of `files` (of a walk of the host folder), read by a few threads at once.
  std::vector<media::tags::TrackTagTexts> ReadTags(const std::string& hostFolder,
                                                   const std::vector<Found::File>& files);

  mutable std::mutex mutex_;  // one query at a time; guards the fields below
  ScanCounts lastScan_;
  bool scanned_ = false;      // known_ holds a whole walk
  bool fromCache_ = false;    // known_ holds the cache's tracks, not yet walked
  bool lastIsKnown_ = false;  // the last query gave known_ as it is
  // Every track file, by phone path. The queries share its texts: each path, title and
  // name is held once however many catalogues are built from it.
  KnownTracks known_;
  base::TextPool names_;  // the artist and album names of known_
  // The progress of the query under way, read without the lock.
  std::atomic<bool> scanning_{false};
  std::atomic<size_t> done_{0};
  std::atomic<size_t> found_{0};
};

}  // namespace library
