/*
 * Builds the photo and music catalogues of one run and packs them into the provider lists that the
 * server reads. The settings are copied at construction, so reloads keep them and a changed
 * setting needs a new object. A change builds a new Photos or Music in place of the current one,
 * and Publish then makes a new list. The loading methods must not overlap: only the counts are
 * locked.
 */
#include "service/SharedMedia.h"

#include <cstdlib>
#include <iterator>

#include "music/Music.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "photos/Photos.h"
#include "prefs/TervanePrefs.h"

using os::Level;
using os::Log;

// The quality is parsed from text; strtof gives 0 when it does not begin with a number.
SharedMedia::SharedMedia(TervanePrefs& prefs, os::fs::FileSystem& files, library::MusicLibrary& musicLibrary,
                         RenderSlots& renderSlots, library::cache::RenderCache* renderCache)
    : photosContainer_(prefs.GetPhotosContainer()),
      jpegQuality_(std::strtof(prefs.GetPhotosJPEGQuality().c_str(), nullptr)),
      musicContainer_(prefs.GetMusicContainer()),
      mp3Bitrate_(prefs.GetMusicBitrate()),
      files_(files),
      musicLibrary_(musicLibrary),
      renderSlots_(renderSlots),
      renderCache_(renderCache) {
  // Set on the shared file system, so it reaches beyond this object.
  files_.SetLinksOutAllowed(prefs.GetLinksOut());
}

SharedMedia::~SharedMedia() = default;

std::vector<std::string> SharedMedia::Folders() {
  return {std::begin(os::fs::kSharedFolders), std::end(os::fs::kSharedFolders)};
}

std::shared_ptr<Photos> SharedMedia::MakePhotos() const {
  auto photos = std::make_shared<Photos>();
  photos->setRenderSlots(&renderSlots_);
  photos->setRenderCache(renderCache_);
  photos->setRootContainer(photosContainer_);
  photos->setFileSystem(&files_);
  photos->setJPEGQuality(jpegQuality_);
  photos->LoadPhotoEntries();
  return photos;
}

// Unlike MakePhotos, this loads nothing: the caller chooses between the cached tracks, a full load
// and a reload based on the previous catalogue.
std::shared_ptr<Music> SharedMedia::MakeMusic() const {
  auto music = std::make_shared<Music>();
  music->setRootContainer(musicContainer_);
  music->setMusicLibrary(&musicLibrary_);
  music->setFileSystem(&files_);
  music->setMp3Bitrate(mp3Bitrate_);
  return music;
}

void SharedMedia::LoadCachedMusic() {
  preloaded_ = MakeMusic();
  if (!preloaded_->LoadCachedTracks()) preloaded_.reset();
}

std::shared_ptr<const ContentProviders> SharedMedia::Load() {
  Log(Level::Info, "Loading Multimedia entries.");
  photos_ = MakePhotos();
  // Moving leaves preloaded_ null, so a second Load starts from a new Music.
  music_ = preloaded_ ? std::move(preloaded_) : MakeMusic();
  music_->LoadMusicEntries();
  return Publish();
}

std::shared_ptr<const ContentProviders> SharedMedia::CheckMusicLibrary() {
  if (!music_ || !music_->LibraryNeedsCheck()) return nullptr;
  os::watch::FolderChanges whole;
  // Changes made before the watching began left no events, so the whole library tree is marked as
  // changed.
  whole.trees.insert(std::string(os::fs::kMusicLibraryFolder));
  std::shared_ptr<Music> music = MakeMusic();
  if (!music->ReloadMusicEntries(*music_, whole)) return nullptr;
  music_ = std::move(music);
  return Publish();
}

// Only the affected side is rebuilt: a change within the playlists folder alone replaces the music
// and keeps the current photos. Before a first load there is nothing to build on, so everything is
// loaded.
std::shared_ptr<const ContentProviders> SharedMedia::Reload(const os::watch::FolderChanges& changes) {
  if (!photos_ || !music_) return Load();
  namespace fs = os::fs;
  if (changes.Within(std::string(fs::kCameraFolder)) || changes.Within(std::string(fs::kPhotoLibraryFolder))) {
    photos_ = MakePhotos();
  }
  if (changes.Within(std::string(fs::kMusicLibraryFolder)) || changes.Within(std::string(fs::kDownloadsFolder)) ||
      changes.Within(std::string(fs::kPlaylistsFolder))) {
    std::shared_ptr<Music> music = MakeMusic();
    music->ReloadMusicEntries(*music_, changes);
    music_ = std::move(music);
  }
  return Publish();
}

// Needs both catalogues set, as it reads them unchecked.
std::shared_ptr<const ContentProviders> SharedMedia::Publish() {
  Counts counts;
  counts.photos = photos_->catalogue().PhotoCount();
  counts.tracks = music_->catalogue().TrackCount();
  {
    std::lock_guard lock(countsMutex_);
    counts_ = counts;
  }
  auto providers = std::make_shared<ContentProviders>();
  providers->Add(photos_);
  providers->Add(music_);
  return providers;
}

SharedMedia::Counts SharedMedia::GetCounts() const {
  std::lock_guard lock(countsMutex_);
  return counts_;
}
