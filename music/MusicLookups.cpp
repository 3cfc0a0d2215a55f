// The lookups that turn a real container path into the entries a listing shows.
#include "music/Music.h"

namespace {

std::shared_ptr<MusicFileEntry> FixedFolder(const char* name) {
  auto folder = std::make_shared<MusicFileEntry>();
  folder->name = name;
  folder->type = MusicFileEntry::kFolder;
  return folder;
}

void AppendAll(MusicEntryList& list, const MusicEntryList& entries) {
  list.insert(list.end(), entries.begin(), entries.end());
}

// The first entry of `entries` named exactly as the one component that follows `folder`
// in `path` ("folder/name"); nullptr when there is none.
const MusicFileEntry* NamedBelow(const MusicEntryList& entries, const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() + 1 || path[folder.size()] != '/') return nullptr;
  std::string_view name = std::string_view(path).substr(folder.size() + 1);
  for (const auto& entry : entries) {
    if (entry->name == name) return entry.get();
  }
  return nullptr;
}

// Each artist or album folder, followed by its tracks when `recursive`: a TiVo's "play
// all" on Artists or Albums asks for the tracks below with Recurse=Yes.
void AppendFolders(MusicEntryList& list, const MusicEntryList& folders, bool recursive) {
  for (const auto& folder : folders) {
    list.push_back(folder);
    if (recursive) AppendAll(list, *folder->trackEntries);
  }
}

const MusicEntryList* WithPath(const MusicEntryList& entries, const std::string& path) {
  for (const auto& entry : entries) {
    if (entry->path == path) return entry->children ? &*entry->children : nullptr;
  }
  return nullptr;
}

}  // namespace

void Music::ListMusic([[maybe_unused]] const std::string& path, bool recursive, MusicEntryList& list) const {
  list.push_back(FixedFolder("iTunes"));
  if (recursive) ListITunes(ITUNES_PATH, true, list);
  list.push_back(FixedFolder("Downloads"));
  if (recursive) AppendAll(list, *ListDownloads(DOWNLOADS_PATH, true));
  if (!playlistsEntries.empty()) {
    list.push_back(FixedFolder("Playlists"));
    if (recursive) AppendAll(list, playlistsEntries);
  }
}

void Music::ListITunes(const std::string& path, bool recursive, MusicEntryList& list) const {
  if (path.starts_with(ITUNES_PLAYLIST_PATH)) return;
  if (path.starts_with(ITUNES_ARTIST_PATH)) {
    if (path == ITUNES_ARTIST_PATH) {
      AppendFolders(list, artistEntries, recursive);
    } else if (const MusicFileEntry* artist = NamedBelow(artistEntries, path, ITUNES_ARTIST_PATH)) {
      AppendAll(list, *artist->trackEntries);
    }
    return;
  }
  if (path.starts_with(ITUNES_ALBUM_PATH)) {
    if (path == ITUNES_ALBUM_PATH) {
      AppendFolders(list, albumEntries, recursive);
    } else if (const MusicFileEntry* album = NamedBelow(albumEntries, path, ITUNES_ALBUM_PATH)) {
      AppendAll(list, *album->trackEntries);
    }
    return;
  }
  if (path.starts_with(ITUNES_SONG_PATH)) {
    AppendAll(list, trackEntries);
    return;
  }
  if (path.starts_with(ITUNES_PATH)) {
    // The whole library holds each track once, under Songs; the artist and album folders
    // are listed without the same tracks again.
    list.push_back(FixedFolder("Artists"));
    if (recursive) AppendAll(list, artistEntries);
    list.push_back(FixedFolder("Albums"));
    if (recursive) AppendAll(list, albumEntries);
    list.push_back(FixedFolder("Songs"));
    if (recursive) AppendAll(list, trackEntries);
  }
}

const MusicEntryList* Music::ListDownloads(const std::string& path, bool recursive) const {
  if (path == DOWNLOADS_PATH) return recursive ? &allDownloadEntries : &downloadEntries;
  return WithPath(allDownloadEntries, path);
}

const MusicEntryList* Music::ListPlaylists(const std::string& path, [[maybe_unused]] bool recursive) const {
  if (path == PLAYLISTS_PATH) return &playlistsEntries;
  return WithPath(playlistsEntries, path);
}
