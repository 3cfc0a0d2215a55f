/*
 * Answers the provider's calls from one catalogue, which a load replaces whole and never edits.
 * The builder, listing and delivery helpers are made afresh for each call from the members, so
 * paths, library and file system must be set before a load. A listing reply holds its own shared
 * pointers and copies, so it can outlast this object.
 */
#include "music/Music.h"

#include "music/MusicCatalogueBuilder.h"
#include "music/MusicDelivery.h"
#include "music/MusicListing.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

// Empty parts, not null ones: the getters dereference them even before a load.
Music::Music()
    : catalogue_(std::make_shared<const MusicCatalogue>(std::make_shared<const LibraryTracks>(),
                                                        std::make_shared<const DownloadEntries>(),
                                                        std::make_shared<const MusicEntryList>())) {}

library::MusicLibrary& Music::Library() const {
  return musicLibrary_ ? *musicLibrary_ : library::MusicLibrary::Shared();
}

bool Music::LoadCachedTracks() {
  cachedTracks_ = MusicCatalogueBuilder(paths_, Library(), *files_).CachedTracks();
  return cachedTracks_ != nullptr;
}

void Music::LoadMusicEntries() {
  // The move leaves `cachedTracks_` null, so a second load asks the library itself.
  catalogue_ = MusicCatalogueBuilder(paths_, Library(), *files_).Load(std::move(cachedTracks_));
}

bool Music::ReloadMusicEntries(const Music& previous, const os::watch::FolderChanges& changed) {
  bool tracksChanged = false;
  // Parts the change did not touch are shared with `previous`, whose own catalogue stays as it
  // was.
  catalogue_ = MusicCatalogueBuilder(paths_, Library(), *files_).Reload(*previous.catalogue_, changed, tracksChanged);
  return tracksChanged;
}

void Music::ListContainer(const std::string& path, bool recursive, EntryView& view) const {
  MusicListing(*catalogue_, paths_, *shuffles_).ListContainer(path, recursive, view);
}

Reply Music::SendFile(const std::string& path, const FileQuery& query) const {
  return MusicDelivery(*catalogue_, paths_, mp3Bitrate_, *files_, *walks_).Send(path, query);
}

Reply Music::QueryContainer(const ContainerQuery& query) const {
  Log(Level::Debug, "Music QueryContainer: %s", query.container.value_or("").c_str());
  // A query without a container counts as an empty path; the root is sought after decoding, so an
  // escaped one matches too.
  std::optional<std::string> decoded = unescapeMusicPath(query.container.value_or(""));
  if (!decoded || decoded->find(paths_.root) == std::string::npos) {
    Log(Level::Error, "QueryContainer, invalid path!");
    return Reply::Silence();
  }
  // The listing is written as it is sent, from the catalogue of now, which it keeps.
  return Reply::Made(
      "", [catalogue = catalogue_, paths = paths_, shuffles = shuffles_, query, decoded = std::move(*decoded)](
              ReplySink& out) { return MusicListing(*catalogue, paths, *shuffles).Write(query, decoded, out); });
}
