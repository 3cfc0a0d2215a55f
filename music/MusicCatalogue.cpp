#include "music/MusicCatalogue.h"

#include "music/MusicPaths.h"
#include "os/fs/fs.h"

MusicCatalogue::MusicCatalogue(std::shared_ptr<const LibraryTracks> library,
                               std::shared_ptr<const DownloadEntries> downloads,
                               std::shared_ptr<const MusicEntryList> playlists)
    : library_(std::move(library)), downloads_(std::move(downloads)), playlists_(std::move(playlists)) {
  auto note = [&](const MusicFileEntry& track) {
    if (!track.path) return;
    std::optional<std::string> path = os::fs::NormalizePhonePath(*track.path);
    if (path && !MusicPaths::IsInMusicFolders(*path)) elsewhere_.insert(*path);
  };
  for (const auto& track : library_->tracks.entries) note(*track);
  for (const auto& playlist : *playlists_) {
    for (const auto& track : *playlist->children) note(*track);
  }
}
