// The phone's music library: the tracks the music catalogue is built from. A query is
// a snapshot of every track, taken when it is made; the default library reads the
// audio files below the music library folder (see FolderMusicLibrary).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/SharedText.h"
#include "os/fs/fs.h"
#include "os/watch/FolderWatcher.h"

namespace library {

// One track as the library knows it. Every string may be absent.
struct MLTrack {
  base::SharedText path;  // phone path of the track's file
  base::SharedText title;
  base::SharedText album;
  base::SharedText artist;
  int32_t durationInMS = 0;
};

// The tracks of one query, in the library's order. Immutable; any thread may read it.
class MLQuery {
 public:
  explicit MLQuery(std::vector<MLTrack> tracks, bool sameAsLast = false)
      : tracks_(std::move(tracks)), sameAsLast_(sameAsLast) {}

  size_t size() const { return tracks_.size(); }
  // True when the library knows the tracks to be those of its last query, unchanged.
  bool sameAsLast() const { return sameAsLast_; }
  // The track at `index`, owned by the query; nullptr past the end.
  const MLTrack* TrackAt(size_t index) const { return index < tracks_.size() ? &tracks_[index] : nullptr; }

 private:
  std::vector<MLTrack> tracks_;
  bool sameAsLast_;
};

// The tags and playing time of the audio file at `phonePath` (TrackTags.h); nothing, with
// LogUnplayable's line, when nothing in it can be sent.
std::optional<MLTrack> ReadAudioFileTags(std::string_view phonePath,
                                         const os::fs::FileSystem& files = os::fs::Process());

// How far a library's scan under way is: files looked at of the files found so far.
struct ScanProgress {
  bool scanning = false;
  size_t done = 0;
  size_t found = 0;
};

class MusicLibrary {
 public:
  virtual ~MusicLibrary() = default;

  // A query over all tracks of the library. Never fails: what cannot be read is left
  // out, with an error line. May be called from any thread.
  virtual MLQuery MakeQuery() = 0;

  // A query over all tracks after the folders in `changed` have changed; a library that
  // keeps what it read may read only those again. Any thread.
  virtual MLQuery UpdateQuery(const os::watch::FolderChanges& changed) {
    (void)changed;
    return MakeQuery();
  }
  // The progress of the query under way (not scanning when there is none, or when the
  // library does not scan). Any thread, also while a query runs.
  virtual ScanProgress Progress() const { return {}; }
  // The tracks an earlier run left, read without looking at the library's folder, when
  // the library keeps them and has not walked the folder since it was made; nothing
  // otherwise. Any thread.
  virtual std::optional<MLQuery> CachedQuery() { return std::nullopt; }
  // True when the last query was a CachedQuery: an update over the whole library folder
  // then finds what changed since. Any thread.
  virtual bool NeedsCheck() const { return false; }

  // The process's library over the music library folder below the device root.
  static MusicLibrary& Shared();
};

}  // namespace library
