// The content providers a run of the service shares: the photos and the music of the
// media folders, configured from the settings read when the run starts, with their
// catalogues loaded, and loaded again (only what changed) when the folders change.
//
// Threads: one thread at a time loads; Counts may be read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "library/cache/RenderCache.h"
#include "library/music/musiclibrary.h"
#include "os/watch/FolderWatcher.h"
#include "photos/RenderSlots.h"
#include "tivo/ContentProviders.h"

class Music;
class Photos;
class TervanePrefs;

class SharedMedia {
 public:
  // How much is shared.
  struct Counts {
    size_t photos = 0;
    size_t tracks = 0;
  };

  // Reads the settings. The photo renders hold `renderSlots` and are kept in
  // `renderCache` (may be null), which must outlive every provider made here.
  // The files are read through `files` and the music library's tracks come from
  // `musicLibrary`; both outlive the media.
  SharedMedia(TervanePrefs& prefs, os::fs::FileSystem& files, library::MusicLibrary& musicLibrary,
              RenderSlots& renderSlots, library::cache::RenderCache* renderCache = nullptr);
  ~SharedMedia();
  SharedMedia(const SharedMedia&) = delete;
  SharedMedia& operator=(const SharedMedia&) = delete;

  // The phone folders the providers read.
  static std::vector<std::string> Folders();

  // Files the music library's tracks as an earlier run left them, when the library keeps
  // them: this reads no shared folder, so it may run before the folders are watched.
  // The next Load takes them over.
  void LoadCachedMusic();
  // Photos first, then music: the order in which they are asked whether they claim a
  // path. Every catalogue is loaded.
  std::shared_ptr<const ContentProviders> Load();
  // After `changes`: a provider whose folders did not change is kept as it is; the
  // music catalogue reads only what changed.
  std::shared_ptr<const ContentProviders> Reload(const os::watch::FolderChanges& changes);
  // When the music library gave the tracks an earlier run left, walks the library folder
  // and gives the providers anew if its tracks changed since; nothing when they did not
  // (or the library needs no check).
  std::shared_ptr<const ContentProviders> CheckMusicLibrary();

  Counts GetCounts() const;

 private:
  std::shared_ptr<Photos> MakePhotos() const;
  std::shared_ptr<Music> MakeMusic() const;
  std::shared_ptr<const ContentProviders> Publish();

  std::string photosContainer_;
  float jpegQuality_;
  std::string musicContainer_;
  int mp3Bitrate_;
  os::fs::FileSystem& files_;
  library::MusicLibrary& musicLibrary_;
  RenderSlots& renderSlots_;
  library::cache::RenderCache* renderCache_;
  // The providers of the last load; used by the loading thread only.
  std::shared_ptr<Photos> photos_;
  std::shared_ptr<Music> music_;
  std::shared_ptr<Music> preloaded_;  // by LoadCachedMusic, for the next Load
  mutable std::mutex countsMutex_;    // guards counts_
  Counts counts_;
};
