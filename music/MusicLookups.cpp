// The lookups that turn a real container path into the entries a listing shows.
#include "music/MusicListing.h"

namespace {

using Holds = EntryView::Holds;

// Makes a new entry at each call with just the name and type filled in; the contents, when wanted,
// are added to the view by the caller right after it.
std::shared_ptr<MusicFileEntry> FixedFolder(const char* name) {
  auto folder = std::make_shared<MusicFileEntry>();
  folder->name = name;
  folder->type = MusicFileEntry::kFolder;
  return folder;
}

// The first of `list` named exactly as the one component that follows `folder` in `path`
// ("folder/name"); nullptr when there is none.
const MusicFileEntry* NamedBelow(const IndexedEntries& list, const std::string& path, const std::string& folder) {
  // The size test comes first so that the character after the folder can be read. The folder
  // itself, with or without a final "/", gives nullptr, and so does "R/iTunes/ArtistsX" for
  // "R/iTunes/Artists". That `path` begins with `folder` is for the caller to check.
  if (path.size() <= folder.size() + 1 || path[folder.size()] != '/') return nullptr;
  // Whatever follows the "/" is one name, further slashes included: "R/iTunes/Artists/A/B" looks
  // for "A/B".
  std::string_view name = std::string_view(path).substr(folder.size() + 1);
  // The index only proposes positions; one counts once its entry's full name is equal.
  for (uint32_t position : list.index.Positions(list.entries, name)) {
    if (list.entries[position]->name == name) return list.entries[position].get();
  }
  return nullptr;
}

// Each artist or album folder, followed by its tracks when `recursive`: a TiVo's "play
// all" on Artists or Albums asks for the tracks below with Recurse=Yes.
void AddFolders(EntryView& view, const IndexedEntries& folders, bool recursive) {
  if (!recursive) {
    view.AddAll(folders.entries, Holds::kOnlyFolders, &folders.index);
    return;
  }
  // Folders and tracks alternate here, so the list cannot go in whole with its index.
  // `trackEntries` is dereferenced untested and must be set in every folder.
  for (const auto& folder : folders.entries) {
    view.Add(folder);
    view.AddAll(*folder->trackEntries, Holds::kNoFolders);
  }
}

}  // namespace

void MusicListing::ListContainer(const std::string& path, bool recursive, EntryView& view) const {
  // Downloads and playlists are matched by their real folders, so a symbolic path must be
  // translated before it comes here. The root is compared in full because the iTunes paths begin
  // with it too.
  if (path.starts_with(MusicPaths::kDownloadsFolder)) {
    ListDownloads(path, recursive, view);
  } else if (path.starts_with(MusicPaths::kPlaylistsFolder)) {
    ListPlaylists(path, view);
  } else if (path == paths_.root) {
    ListMusic(recursive, view);
  } else {
    ListITunes(path, recursive, view);
  }
}

void MusicListing::ListMusic(bool recursive, EntryView& view) const {
  view.Add(FixedFolder("iTunes"));
  if (recursive) ListITunes(paths_.itunes, true, view);
  view.Add(FixedFolder("Downloads"));
  // ListDownloads compares with the real folder, so that is passed rather than the symbolic
  // "R/Downloads".
  if (recursive) ListDownloads(std::string(MusicPaths::kDownloadsFolder), true, view);
  if (!catalogue_.playlists().empty()) {
    view.Add(FixedFolder("Playlists"));
    if (recursive) view.AddAll(catalogue_.playlists(), Holds::kNoFolders);
  }
}

void MusicListing::ListITunes(const std::string& path, bool recursive, EntryView& view) const {
  const LibraryTracks& library = catalogue_.library();
  // This and the three tests below must precede the one for `paths_.itunes`, which is a prefix of
  // all four folders and would answer with the fixed folders instead.
  if (path.starts_with(paths_.itunesPlaylists)) return;
  if (path.starts_with(paths_.itunesArtists)) {
    if (path == paths_.itunesArtists) {
      AddFolders(view, library.artists, recursive);
    } else if (const MusicFileEntry* artist = NamedBelow(library.artists, path, paths_.itunesArtists)) {
      view.AddAll(*artist->trackEntries, Holds::kNoFolders);
    }
    return;
  }
  if (path.starts_with(paths_.itunesAlbums)) {
    if (path == paths_.itunesAlbums) {
      AddFolders(view, library.albums, recursive);
    } else if (const MusicFileEntry* album = NamedBelow(library.albums, path, paths_.itunesAlbums)) {
      view.AddAll(*album->trackEntries, Holds::kNoFolders);
    }
    return;
  }
  if (path.starts_with(paths_.itunesSongs)) {
    view.AddAll(library.tracks.entries, Holds::kNoFolders, &library.tracks.index);
    return;
  }
  if (path.starts_with(paths_.itunes)) {
    // The whole library holds each track once, under Songs; the artist and album folders
    // are listed without the same tracks again.
    view.Add(FixedFolder("Artists"));
    if (recursive) view.AddAll(library.artists.entries, Holds::kOnlyFolders, &library.artists.index);
    view.Add(FixedFolder("Albums"));
    if (recursive) view.AddAll(library.albums.entries, Holds::kOnlyFolders, &library.albums.index);
    view.Add(FixedFolder("Songs"));
    if (recursive) view.AddAll(library.tracks.entries, Holds::kNoFolders, &library.tracks.index);
  }
}

void MusicListing::ListDownloads(const std::string& path, bool recursive, EntryView& view) const {
  const DownloadEntries& downloads = catalogue_.downloads();
  if (path == MusicPaths::kDownloadsFolder) {
    if (!recursive) {
      view.AddAll(downloads.top.entries, Holds::kBoth, &downloads.top.index);
    } else if (view.foldersOut()) {
      // This list is announced as free of folders, so it serves a view that leaves them out; the
      // one below mixes folders and tracks.
      view.AddAll(downloads.allTracks.entries, Holds::kNoFolders, &downloads.allTracks.index);
    } else {
      view.AddAll(downloads.all.entries, Holds::kBoth, &downloads.all.index);
    }
    return;
  }
  for (uint32_t position : downloads.all.index.Positions(downloads.all.entries, path)) {
    const MusicFileEntry& entry = *downloads.all.entries[position];
    // An index position is a candidate until the full path is equal. The first match ends the
    // search, and one without children, such as a track, adds nothing.
    if (entry.path != path) continue;
    if (entry.children) view.AddAll(*entry.children, Holds::kBoth);
    return;
  }
}

void MusicListing::ListPlaylists(const std::string& path, EntryView& view) const {
  if (path == MusicPaths::kPlaylistsFolder) {
    view.AddAll(catalogue_.playlists(), Holds::kNoFolders);
    return;
  }
  for (const auto& playlist : catalogue_.playlists()) {
    if (playlist->path == path) {
      // `children` must be set in every playlist, as it is not tested here; a path that matches no
      // playlist adds nothing.
      view.AddAll(*playlist->children, Holds::kNoFolders);
      return;
    }
  }
}
