// The lookups that turn a real container path into the entries a listing shows.
#include "music/Music.h"

namespace {

using Holds = EntryView::Holds;

// The folder has no path, so its name identifies it: WriteItem builds the link from it and
// IsAnchor compares it. The spellings "Downloads" and "Playlists" must agree with those in
// IsAnchor and AnchorKeys.
std::shared_ptr<MusicFileEntry> FixedFolder(const char* name) {
  auto folder = std::make_shared<MusicFileEntry>();
  folder->name = name;
  folder->type = MusicFileEntry::kFolder;
  return folder;
}

// The first entry of the indexed `entries` named exactly as the one component that
// follows `folder` in `path` ("folder/name"); nullptr when there is none.
const MusicFileEntry* NamedBelow(const MusicEntryList& entries, const EntryIndex& index, const std::string& path,
                                 const std::string& folder) {
  // Turns away the folder itself and "folder/" with nothing after it, and keeps the index into
  // `path` in range. That `path` begins with `folder` is not tested here; callers check it first.
  if (path.size() <= folder.size() + 1 || path[folder.size()] != '/') return nullptr;
  // The rest is taken whole, so for "folder/A/B" the name looked up is "A/B".
  std::string_view name = std::string_view(path).substr(folder.size() + 1);
  for (uint32_t position : index.Positions(entries, name)) {
    // The index only proposes positions; the exact comparison decides. The returned pointer is
    // owned by `entries`.
    if (entries[position]->name == name) return entries[position].get();
  }
  return nullptr;
}

// Each artist or album folder, followed by its tracks when `recursive`: a TiVo's "play
// all" on Artists or Albums asks for the tracks below with Recurse=Yes.
void AddFolders(EntryView& view, const MusicEntryList& folders, const EntryIndex& index, bool recursive) {
  if (!recursive) {
    view.AddAll(folders, Holds::kOnlyFolders, &index);
    return;
  }
  for (const auto& folder : folders) {
    view.Add(folder);
    // Each folder needs a track list, even an empty one, because it is dereferenced untested. Two
    // artists with 3 and 2 tracks are offered to the view as 7 entries, each artist just ahead of
    // its tracks.
    view.AddAll(*folder->trackEntries, Holds::kNoFolders);
  }
}

}  // namespace

// Picks the lookup by the start of the real path; only the root must match exactly. A path that no
// lookup recognises adds nothing, which gives an empty listing.
void Music::ListContainer(const std::string& path, bool recursive, EntryView& view) const {
  if (path.starts_with(DOWNLOADS_PATH)) {
    ListDownloads(path, recursive, view);
  } else if (path.starts_with(PLAYLISTS_PATH)) {
    ListPlaylists(path, recursive, view);
  } else if (path == ROOT_CONTAINER) {
    ListMusic(path, recursive, view);
  } else {
    ListITunes(path, recursive, view);
  }
}

void Music::ListMusic([[maybe_unused]] const std::string& path, bool recursive, EntryView& view) const {
  view.Add(FixedFolder("iTunes"));
  if (recursive) ListITunes(ITUNES_PATH, true, view);
  view.Add(FixedFolder("Downloads"));
  if (recursive) ListDownloads(DOWNLOADS_PATH, true, view);
  // Unlike the other two folders, Playlists appears only when there is something in it. Recursing
  // adds the playlists themselves, not their tracks.
  if (!playlistsEntries.empty()) {
    view.Add(FixedFolder("Playlists"));
    if (recursive) view.AddAll(playlistsEntries, Holds::kNoFolders);
  }
}

void Music::ListITunes(const std::string& path, bool recursive, EntryView& view) const {
  // Nothing is listed under this path; the playlists are listed by ListPlaylists.
  if (path.starts_with(ITUNES_PLAYLIST_PATH)) return;
  if (path.starts_with(ITUNES_ARTIST_PATH)) {
    if (path == ITUNES_ARTIST_PATH) {
      AddFolders(view, artistEntries, artistIndex, recursive);
    } else if (const MusicFileEntry* artist = NamedBelow(artistEntries, artistIndex, path, ITUNES_ARTIST_PATH)) {
      view.AddAll(*artist->trackEntries, Holds::kNoFolders);
    }
    return;
  }
  if (path.starts_with(ITUNES_ALBUM_PATH)) {
    if (path == ITUNES_ALBUM_PATH) {
      AddFolders(view, albumEntries, albumIndex, recursive);
    } else if (const MusicFileEntry* album = NamedBelow(albumEntries, albumIndex, path, ITUNES_ALBUM_PATH)) {
      view.AddAll(*album->trackEntries, Holds::kNoFolders);
    }
    return;
  }
  if (path.starts_with(ITUNES_SONG_PATH)) {
    view.AddAll(trackEntries, Holds::kNoFolders, &trackIndex);
    return;
  }
  // Tested after the more specific paths, because a prefix test here would also accept any of them
  // that begins with ITUNES_PATH.
  if (path.starts_with(ITUNES_PATH)) {
    // The whole library holds each track once, under Songs; the artist and album folders
    // are listed without the same tracks again.
    view.Add(FixedFolder("Artists"));
    if (recursive) view.AddAll(artistEntries, Holds::kOnlyFolders, &artistIndex);
    view.Add(FixedFolder("Albums"));
    if (recursive) view.AddAll(albumEntries, Holds::kOnlyFolders, &albumIndex);
    view.Add(FixedFolder("Songs"));
    if (recursive) view.AddAll(trackEntries, Holds::kNoFolders, &trackIndex);
  }
}

void Music::ListDownloads(const std::string& path, bool recursive, EntryView& view) const {
  if (path == DOWNLOADS_PATH) {
    // Three lists built beforehand serve the top folder: its direct entries, all tracks without
    // folders, or everything. Each goes with its own index, and the two must stay paired.
    if (!recursive) {
      view.AddAll(downloadEntries, Holds::kBoth, &downloadIndex);
    } else if (view.foldersOut()) {
      view.AddAll(allDownloadTracks, Holds::kNoFolders, &allDownloadTrackIndex);
    } else {
      view.AddAll(allDownloadEntries, Holds::kBoth, &allDownloadIndex);
    }
    return;
  }
  for (uint32_t position : allDownloadIndex.Positions(allDownloadEntries, path)) {
    const MusicFileEntry& entry = *allDownloadEntries[position];
    // Positions from the index are candidates, so the path is compared again. The first exact
    // match ends the search, even for an entry without children, which lists nothing.
    if (entry.path != path) continue;
    if (entry.children) view.AddAll(*entry.children, Holds::kBoth);
    return;
  }
}

void Music::ListPlaylists(const std::string& path, [[maybe_unused]] bool recursive, EntryView& view) const {
  if (path == PLAYLISTS_PATH) {
    view.AddAll(playlistsEntries, Holds::kNoFolders);
    return;
  }
  // Playlists are searched one by one, without an index. A matching playlist must have a
  // `children` list, even an empty one; an unknown path adds nothing.
  for (const auto& playlist : playlistsEntries) {
    if (playlist->path == path) {
      view.AddAll(*playlist->children, Holds::kNoFolders);
      return;
    }
  }
}
