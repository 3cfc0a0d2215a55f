#include "music/MusicCatalogue.h"

#include "library/music/FolderMusicLibrary.h"
#include "music/MusicPaths.h"
#include "os/fs/fs.h"

MusicCatalogue::MusicCatalogue(std::shared_ptr<const LibraryTracks> library,
                               std::shared_ptr<const DownloadEntries> downloads,
                               std::shared_ptr<const MusicEntryList> playlists)
    : library_(std::move(library)), downloads_(std::move(downloads)), playlists_(std::move(playlists)) {
  // A path that starts with a music folder and a slash stays in it once normalized (that
  // drops only empty and "." components, and refuses ".."): the library's million tracks
  // need no copy made to be told apart.
  const std::string libraryFolder = std::string(os::fs::kMusicLibraryFolder) + "/";
  const std::string libraryPrefix = std::string(library::FolderMusicLibrary::kTrackPathPrefix) + "/";
  auto note = [&](const MusicFileEntry& track) {
    if (!track.path) return;
    if (track.path.view().starts_with(libraryPrefix) || track.path.view().starts_with(libraryFolder)) return;
    std::optional<std::string> path = os::fs::NormalizePhonePath(*track.path);
    if (path && !MusicPaths::IsInMusicFolders(*path)) elsewhere_.insert(*path);
  };
  for (const auto& track : library_->tracks.entries) note(*track);
  for (const auto& playlist : *playlists_) {
    for (const auto& track : *playlist->children) note(*track);
  }
}
