// Makes music catalogues: the library's tracks filed by artist and album (from the music
// library), the downloads scan (with each file's tags) and the playlists scan. A reload
// after some folders changed reads only what they hold and takes every other part of the
// previous catalogue over as it was.
//
// Threads: one builder, and one load, at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/music/musiclibrary.h"
#include "music/MusicCatalogue.h"
#include "music/MusicPaths.h"
#include "music/PlaylistText.h"
#include "os/fs/fs.h"

class MusicCatalogueBuilder {
 public:
  // All three outlive the builder.
  MusicCatalogueBuilder(const MusicPaths& paths, library::MusicLibrary& library, const os::fs::FileSystem& files)
      : paths_(paths), library_(library), files_(files) {}

  // The library's tracks an earlier run left (MusicLibrary::CachedQuery), which reads no
  // folder; null when the library has none.
  std::shared_ptr<const LibraryTracks> CachedTracks();
  // A whole catalogue. Folders that cannot be read are logged and left empty. `tracks`,
  // when given, are the library's tracks (CachedTracks), not read again.
  std::shared_ptr<const MusicCatalogue> Load(std::shared_ptr<const LibraryTracks> tracks = nullptr);
  // The catalogue after the folders in `changed` (phone paths) changed, from `previous`,
  // the catalogue before: the library reads only the changed folders, download files keep
  // their tags unless they changed, and each part no change touches (or that the library
  // finds the same) is taken over. `tracksChanged` tells whether the library's tracks did.
  std::shared_ptr<const MusicCatalogue> Reload(const MusicCatalogue& previous, const os::watch::FolderChanges& changed,
                                               bool& tracksChanged);

 private:
  // The albums of one name in the order the catalogue lists them: each later one goes
  // after the earlier ones, but before the first when a greater name had been filed
  // before that first one: the order of a list that takes a new artist's album at its end
  // and a known artist's before the first greater name, which albums have always had.
  struct AlbumsOfName {
    MusicEntryList albums;
    bool firstTrails = false;  // the first album came after a greater name
  };
  // What filing the library tracks keeps besides the lists: the artists by name, the
  // albums by name, and the greatest album name so far.
  struct Filing {
    std::unordered_map<std::string_view, MusicFileEntry*> artistsByName;
    std::unordered_map<std::string_view, AlbumsOfName> albumsByName;
    std::string_view greatestName;
  };
  // The tracks a download folder held at the last load, by path, each with its stamp,
  // and the files that load left out.
  using FolderIdentity = std::pair<uint64_t, uint64_t>;  // device and inode
  struct DownloadsBefore {
    std::unordered_map<std::string_view, std::pair<const MusicFileEntry*, FileStamp>> tracks;
    const std::unordered_map<std::string, FileStamp>* leftOut = nullptr;
  };

  // The library tracks of `query` filed by artist and album. The track entries of
  // `previous` (may be null) whose path and tags the query gives again are taken over as
  // they are: a change of a few songs makes only those anew.
  static std::shared_ptr<const LibraryTracks> LoadTracks(const library::MLQuery& query,
                                                         const LibraryTracks* previous = nullptr);
  // Files a library track under its artist and album.
  static void FileUnderArtist(const std::shared_ptr<MusicFileEntry>& track, LibraryTracks& into, Filing& filing);
  // The downloads scan; `previous` lends the tags of unchanged files (may be null).
  std::shared_ptr<const DownloadEntries> LoadDownloads(const DownloadEntries* previous) const;
  // The downloads scan of folder `path` into `list`, at any depth. `openFolders` holds the
  // identities of the folders being scanned, so a link back to one is not followed.
  void ListDownloads(const std::string& path, MusicEntryList& list, std::vector<FolderIdentity>& openFolders,
                     const DownloadsBefore& before, DownloadEntries& into) const;
  // A download track's tags: those of `before` when its file is unchanged, else read; its
  // file's stamp goes into `into`. False when nothing in the file can be sent (said in the
  // log once while the file stays as it is): it is then not listed.
  bool ReadDownloadTags(MusicFileEntry& entry, const DownloadsBefore& before, DownloadEntries& into) const;
  // The tags and playing time of the song file of `entry` (`size` bytes): an MP3's ID3 tag
  // and frames, TagLib for others. False, with a line in the log, when nothing in it
  // can be sent.
  bool ReadSongFile(MusicFileEntry& entry, uint64_t size) const;
  // The playlists scan.
  std::shared_ptr<const MusicEntryList> LoadPlaylists() const;
  // The tracks of an M3U or PLS playlist into `playlist`: each a song in a shared music
  // folder, or left out with a line in the log.
  void ReadListedPlaylist(MusicFileEntry& playlist, PlaylistFormat format) const;

  const MusicPaths& paths_;
  library::MusicLibrary& library_;
  const os::fs::FileSystem& files_;
};
