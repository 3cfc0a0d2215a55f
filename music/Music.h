// The music provider: the music catalogue (library tracks by artist, album and title,
// the downloads folder, the playlists folder), the music container's symbolic paths,
// the TiVoConnect listings of the music tree and the delivery of track files.
//
// One Music holds one state of the catalogue. setRootContainer is called once, then
// LoadMusicEntries (or ReloadMusicEntries, when the folders changed) once, before the
// object is shared; from then on the catalogue is only read, by any number of connection
// threads at once, without locks. A change of the folders makes a new Music.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "music/BufferedFile.h"
#include "music/EntryIndex.h"
#include "music/EntryView.h"
#include "music/MusicFileEntry.h"
#include "music/PlaylistText.h"
#include "platform/musiclibrary/musiclibrary.h"
#include "tivo/ContentProvider.h"

// "%252F", "%2520" and "%252B" repaired to single escapes, then percent-decoded as
// UTF-8 like unescapePath. Nothing when a "%" lacks two hex digits or the bytes are not
// UTF-8.
std::optional<std::string> unescapeMusicPath(std::string_view text);

class Music : public ContentProvider {
 public:
  Music() = default;
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  // Sets the path fields from the music container name R.
  void setRootContainer(const std::string& container);
  // The library to load tracks from; the platform's shared library when never set.
  // Not owned; it must outlive LoadMusicEntries.
  void setMusicLibrary(platform::MusicLibrary* library) { musicLibrary = library; }

  // The bit rate (kbit/s) of the MP3 that tracks of other formats are sent as; 320 when
  // never set.
  void setMp3Bitrate(int kbps) { mp3Bitrate = kbps; }

  // Builds the catalogue: library tracks, downloads (with their ID3 tags), playlists.
  // Folders that cannot be read are logged and left empty. Library tracks taken from
  // the library's cache before (LoadCachedTracks) are kept.
  void LoadMusicEntries();
  // Files the library tracks an earlier run left (MusicLibrary::CachedQuery), which
  // reads no folder; false, with nothing filed, when the library has none.
  bool LoadCachedTracks();
  // Builds the catalogue again after the folders in `changed` (phone paths) changed,
  // from `previous`, the catalogue before, of the same settings: the library reads only
  // the changed folders, download files keep their tags unless they changed, and each
  // part no change touches (or that the library finds the same) is taken over as it
  // was. True when the library's tracks changed.
  bool ReloadMusicEntries(const Music& previous, const platform::watch::FolderChanges& changed);
  // True when the library tracks are the ones an earlier run left, not yet checked
  // against the files (see MusicLibrary::NeedsCheck).
  bool LibraryNeedsCheck() const { return Library().NeedsCheck(); }

  // A symbolic music path (as received, still escaped) as a real phone path: a leading
  // "R/Downloads" or "/R/Downloads" becomes the downloads folder, a leading
  // "R/Playlists" or "/R/Playlists" the playlists folder (whole components only); any
  // other path comes back decoded. Nothing when the path is absent or does not decode.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const;

  // The container lookups over the loaded catalogue: each adds the entries the listing
  // of the real container path shows to `view` (nothing when the path names none),
  // as the catalogue's own lists wherever it can.
  void ListContainer(const std::string& path, bool recursive, EntryView& view) const;
  void ListMusic(const std::string& path, bool recursive, EntryView& view) const;
  void ListITunes(const std::string& path, bool recursive, EntryView& view) const;
  void ListDownloads(const std::string& path, bool recursive, EntryView& view) const;
  void ListPlaylists(const std::string& path, bool recursive, EntryView& view) const;

  // The catalogue's lists, for readers of the loaded catalogue.
  const MusicEntryList& GetTrackEntries() const { return trackEntries; }
  const MusicEntryList& GetAlbumEntries() const { return albumEntries; }
  const MusicEntryList& GetArtistEntries() const { return artistEntries; }
  const MusicEntryList& GetDownloadEntries() const { return downloadEntries; }
  const MusicEntryList& GetAllDownloadEntries() const { return allDownloadEntries; }
  const MusicEntryList& GetPlaylistsEntries() const { return playlistsEntries; }

  // ContentProvider. Claims: the path (as received) is a symbolic music path, a path in
  // the library folder, or an MP3 or AAC file, without a ".." component.
  bool Claims(const std::string& path) const override;
  // The file the path names when it is a catalogue track or lies below the library or
  // downloads folder; otherwise a 404. An MP3 is sent as it is (a range of its file); a
  // track of another format is turned into MP3 as it is sent. The reply says the exact
  // duration, and a Seek (milliseconds) starts it at that moment (an MP3 at the frame
  // that holds it, without the ID3 tag).
  Reply SendFile(const std::string& path, const FileQuery& query) const override;
  // The music listing of the query's container, byte for byte as the TiVo expects it;
  // silence (and an error line) when the container does not decode or lies outside R.
  Reply QueryContainer(const ContainerQuery& query) const override;

 private:
  // What filing the library tracks keeps besides the lists: artistEntries by name, the
  // albums of albumEntries counted by name, and the running maximum of albumEntries'
  // names (each name's greatest up to there).
  struct Filing {
    std::unordered_map<std::string_view, MusicFileEntry*> artistsByName;
    std::unordered_map<std::string_view, size_t> albumNameCounts;
    std::vector<std::string_view> runningMaximum;
  };
  // The library set, or the platform's shared library.
  platform::MusicLibrary& Library() const;
  // Files a library track under its artist and album.
  void FileUnderArtist(const std::shared_ptr<MusicFileEntry>& track, Filing& filing);
  // The parts of the catalogue: the library tracks of `query` filed by artist and
  // album; the downloads (`previous` lends the tags of unchanged files; may be null);
  // the playlists; the tracks outside the music folders that delivery may serve.
  void LoadTracks(const platform::MLQuery& query);
  void LoadDownloads(const Music* previous);
  void LoadPlaylists();
  void NoteDeliverable();
  // The downloads scan of folder `path` into `list`, at any depth. `openFolders` holds
  // the identities of the folders being scanned, so a link back to one is not followed.
  // `known` holds the download tracks of the last load by path, each with its stamp.
  using FolderIdentity = std::pair<uint64_t, uint64_t>;  // device and inode
  using FileStamp = std::pair<uint64_t, int64_t>;        // size, and modification time in ns
  using KnownDownloads = std::unordered_map<std::string_view, std::pair<const MusicFileEntry*, FileStamp>>;
  using UnplayableDownloads = std::unordered_map<std::string, FileStamp>;
  // What the last load knew: the tracks, and the files it left out.
  struct DownloadsBefore {
    KnownDownloads tracks;
    const UnplayableDownloads* leftOut = nullptr;
  };
  void ListDownloadsInternal(const std::string& path, MusicEntryList& list, std::vector<FolderIdentity>& openFolders,
                             const DownloadsBefore& before);
  // A download track's tags: those of `before` when its file is unchanged, else read; its
  // file's stamp goes into downloadStamps. False when nothing in the file can be sent
  // (said in the log once while the file stays as it is): it is then not listed.
  bool ReadDownloadTags(MusicFileEntry& entry, const DownloadsBefore& before);
  // The tags and playing time of the song file of `entry` (`size` bytes): an MP3's ID3 tag
  // and frames, TagLib for others. False, with a line in the log, when nothing in it
  // can be sent.
  static bool ReadSongFile(MusicFileEntry& entry, uint64_t size);
  // The tracks of an M3U or PLS playlist into `playlist`: each a song in a shared music
  // folder, or left out with a line in the log.
  void ReadListedPlaylist(MusicFileEntry& playlist, PlaylistFormat format);
  // The playlists scan of folder `path` into `list`.
  void ListPlaylistsInternal(const std::string& path, MusicEntryList& list);
  // True when the normalised phone path lies in the music library or downloads folder.
  bool IsInMusicFolders(const std::string& normalizedPath) const;
  // True when delivery may serve the real path `path`: a file in those folders or the
  // path of a catalogue track.
  bool IsDeliverable(const std::string& path) const;
  // An MP3 file from `file`, as it is or from the frame that holds `seekMs`.
  Reply Mp3Reply(const std::string& real, BufferedFile file, std::optional<int64_t> seekMs) const;
  // Any other audio file, transcoded to MP3 from `seekMs` on as it is sent.
  Reply TranscodedReply(const std::string& real, std::optional<int64_t> seekMs) const;
  // The listing of a container that decodes to `decoded`, below R, written as it is sent.
  bool WriteListing(const ContainerQuery& query, const std::string& decoded, ReplySink& out) const;
  // Whether the anchor's real form names `entry` of a listing of the real path `path`.
  bool IsAnchor(const MusicFileEntry& entry, const std::string& anchor, const std::string& path) const;
  // The keys (EntryIndex::KeyOf) an entry that IsAnchor accepts may have.
  std::vector<std::string> AnchorKeys(const std::string& anchor, const std::string& path) const;
  // The indexes of the lists listings look entries up in, made when a list is loaded;
  // `likelyOrder` is what the track index probably is (EntryIndex checks it).
  void IndexTracks(std::vector<uint32_t> likelyOrder);
  void IndexDownloads();

  platform::MusicLibrary* musicLibrary = nullptr;
  int mp3Bitrate = 320;
  bool tracksLoaded = false;          // by LoadCachedTracks
  MusicEntryList trackEntries;        // every library track, in title order
  MusicEntryList albumEntries;        // every album of the library
  MusicEntryList artistEntries;       // every artist, in first-seen order
  MusicEntryList downloadEntries;     // the entries directly in the downloads folder
  MusicEntryList allDownloadEntries;  // every download entry, each folder before its contents
  MusicEntryList playlistsEntries;    // one playlist per playlist file
  MusicEntryList allDownloadTracks;   // the tracks of allDownloadEntries, for listings without folders
  // The stamps of the download tracks' files when their tags were read, so that a later
  // load can tell which changed. Kept here, not in the entries: library tracks have none.
  std::unordered_map<const MusicFileEntry*, FileStamp> downloadStamps;
  // The download files left out as unplayable, by phone path, with their stamps then.
  UnplayableDownloads unplayableDownloads;
  EntryIndex trackIndex;
  EntryIndex artistIndex;
  EntryIndex albumIndex;
  EntryIndex downloadIndex;
  EntryIndex allDownloadIndex;
  EntryIndex allDownloadTrackIndex;
  // Real paths of catalogue tracks outside the library and downloads folders (playlist
  // tracks): delivery serves these too.
  std::unordered_set<std::string> deliverableElsewhere;

  // The container R and its symbolic folders, each also in its absolute form "/R...".
  std::string ROOT_CONTAINER;
  std::string ABSOLUTE_ROOT_CONTAINER;
  std::string ABSOLUTE_DOWNLOADS;
  std::string DOWNLOADS;
  std::string ABSOLUTE_PLAYLISTS;
  std::string PLAYLISTS;
  std::string DOWNLOADS_PATH;
  std::string PLAYLISTS_PATH;
  std::string ITUNES_PATH;
  std::string ITUNES_ALBUM_PATH;
  std::string ITUNES_ARTIST_PATH;
  std::string ITUNES_SONG_PATH;
  std::string ITUNES_PLAYLIST_PATH;
  std::string ITUNES_FS_PATH;
};
