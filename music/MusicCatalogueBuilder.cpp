#include "music/MusicCatalogueBuilder.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "library/music/musiclibrary.h"
#include "media/MediaTypes.h"
#include "media/tags/TrackTags.h"
#include "music/BufferedFile.h"
#include "music/ID3TagReader.h"
#include "music/Mp3Timeline.h"
#include "music/PlaylistFile.h"
#include "music/PlaylistText.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/unicode/unicode.h"

using os::Level;
using os::Log;

namespace {

// Playlists longer than this (some 20,000 entries) are read only this far.
constexpr size_t kMostPlaylistBytes = 4 << 20;

bool IsPresent(const base::SharedText& text) { return !text.empty(); }

// A name's place in the order people read names: its collation key, then its bytes, then
// where it was. The key's first eight bytes, as one number, settle most comparisons of a
// million titles without reaching the strings.
uint64_t HeadOf(std::string_view key) {
  uint64_t head = 0;
  for (size_t i = 0; i < sizeof head; ++i)
    head = head << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return head;
}

struct Collated {
  Collated() = default;
  Collated(std::string collationKey, std::string_view text, uint32_t at)
      : head(HeadOf(collationKey)), key(std::move(collationKey)), name(text), place(at) {}
  uint64_t head = 0;
  std::string key;
  std::string_view name;
  uint32_t place = 0;
  bool operator<(const Collated& other) const {
    if (head != other.head) return head < other.head;
    if (const int order = key.compare(other.key)) return order < 0;
    if (const int order = name.compare(other.name)) return order < 0;
    return place < other.place;
  }
};

// `entries` in the order of their names, equal names as they were.
void SortByName(MusicEntryList& entries) {
  std::vector<Collated> byName(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    byName[i] = Collated(os::CollationKey(entries[i]->name.view()), entries[i]->name.view(), static_cast<uint32_t>(i));
  }
  std::sort(byName.begin(), byName.end());
  MusicEntryList sorted;
  sorted.reserve(entries.size());
  for (const Collated& c : byName) sorted.push_back(std::move(entries[c.place]));
  entries = std::move(sorted);
}

// A track a reload makes anew, not taken over from the previous catalogue.
constexpr uint32_t kNew = UINT32_MAX;

Collated TitleOf(const MusicEntryList& loaded, uint32_t i) {
  return Collated(os::CollationKey(loaded[i]->title.view()), loaded[i]->title.view(), i);
}

// The loaded tracks in title order as people read titles, equal titles in library order:
// the track at each place. The keys with their places, side by side, sort faster than the
// entries they are reached through.
std::vector<uint32_t> TitleOrder(const MusicEntryList& loaded) {
  std::vector<Collated> byTitle(loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i) byTitle[i] = TitleOf(loaded, static_cast<uint32_t>(i));
  std::sort(byTitle.begin(), byTitle.end());
  std::vector<uint32_t> from(byTitle.size());
  for (size_t k = 0; k < byTitle.size(); ++k) from[k] = byTitle[k].place;
  return from;
}

// The same order when most tracks were taken over from a catalogue in that order:
// `previousPlace` holds each track's place there (kNew for a new one). The tracks taken
// over keep their order among themselves (their library order is as it was), and each new
// one is placed among them by a binary search, so only the new tracks and the few they are
// compared with need collation keys.
std::vector<uint32_t> TitleOrderAmong(const MusicEntryList& loaded, const std::vector<uint32_t>& previousPlace,
                                      size_t previousSize) {
  std::vector<uint32_t> atPrevious(previousSize, kNew);
  std::vector<Collated> fresh;
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (previousPlace[i] == kNew) {
      fresh.push_back(TitleOf(loaded, static_cast<uint32_t>(i)));
    } else {
      atPrevious[previousPlace[i]] = static_cast<uint32_t>(i);
    }
  }
  std::sort(fresh.begin(), fresh.end());
  std::vector<uint32_t> kept;
  kept.reserve(loaded.size() - fresh.size());
  for (uint32_t i : atPrevious)
    if (i != kNew) kept.push_back(i);
  // Equal titles stand in library order only if the library gave them in the same order as
  // before (a library giving its tracks in path order always does).
  for (size_t k = 1; k < kept.size(); ++k) {
    if (kept[k] < kept[k - 1] && loaded[kept[k]]->title == loaded[kept[k - 1]]->title) return TitleOrder(loaded);
  }
  std::vector<uint32_t> from;
  from.reserve(loaded.size());
  auto keptFrom = kept.begin();
  for (const Collated& track : fresh) {
    auto at = std::lower_bound(keptFrom, kept.end(), track,
                               [&](uint32_t i, const Collated& other) { return TitleOf(loaded, i) < other; });
    from.insert(from.end(), keptFrom, at);
    from.push_back(track.place);
    keptFrom = at;
  }
  from.insert(from.end(), keptFrom, kept.end());
  return from;
}

std::shared_ptr<MusicFileEntry> MakeAlbum(const base::SharedText& name, const std::shared_ptr<MusicFileEntry>& track) {
  auto album = std::make_shared<MusicFileEntry>();
  album->name = name;
  album->type = MusicFileEntry::kFolder;
  album->trackEntries = MusicEntryList{track};
  return album;
}

}  // namespace

std::shared_ptr<const LibraryTracks> MusicCatalogueBuilder::CachedTracks() {
  std::optional<library::MLQuery> query = library_.CachedQuery();
  return query ? LoadTracks(*query) : nullptr;
}

std::shared_ptr<const MusicCatalogue> MusicCatalogueBuilder::Load(std::shared_ptr<const LibraryTracks> tracks) {
  Log(Level::Info, "Loading music entries..");
  if (!tracks) tracks = LoadTracks(library_.MakeQuery());
  return std::make_shared<const MusicCatalogue>(std::move(tracks), LoadDownloads(nullptr), LoadPlaylists());
}

std::shared_ptr<const MusicCatalogue> MusicCatalogueBuilder::Reload(const MusicCatalogue& previous,
                                                                    const os::watch::FolderChanges& changed,
                                                                    bool& tracksChanged) {
  tracksChanged = false;
  std::shared_ptr<const LibraryTracks> tracks = previous.libraryPart();
  if (changed.Within(std::string(os::fs::kMusicLibraryFolder))) {
    if (std::optional<library::MLQuery> query = library_.UpdateQuery(changed); query && !query->sameAsLast()) {
      tracks = LoadTracks(*query, tracks.get());
      tracksChanged = true;
    }
  }
  std::shared_ptr<const DownloadEntries> downloads = changed.Within(std::string(MusicPaths::kDownloadsFolder))
                                                         ? LoadDownloads(&previous.downloads())
                                                         : previous.downloadsPart();
  std::shared_ptr<const MusicEntryList> playlists =
      changed.Within(std::string(MusicPaths::kPlaylistsFolder)) ? LoadPlaylists() : previous.playlistsPart();
  return std::make_shared<const MusicCatalogue>(std::move(tracks), std::move(downloads), std::move(playlists));
}

std::shared_ptr<const LibraryTracks> MusicCatalogueBuilder::LoadTracks(const library::MLQuery& query,
                                                                       const LibraryTracks* previous) {
  auto made = std::make_shared<LibraryTracks>();
  MusicEntryList& albums = made->albums.entries;
  MusicEntryList& artists = made->artists.entries;
  Filing filing;
  MusicEntryList loaded;
  loaded.reserve(query.size());
  // The previous tracks in path order, walked beside the query's (a library gives its
  // tracks in path order; out of order, fewer are taken over).
  const std::span<const uint32_t> before = previous ? previous->tracks.index.InKeyOrder() : std::span<const uint32_t>();
  size_t next = 0;
  std::vector<uint32_t> previousPlace;  // of each loaded track; kNew for one made anew
  if (previous) previousPlace.reserve(query.size());
  // The previous entry of `track`, each taken over once at most, with its place.
  auto previousEntry = [&](const library::MLTrack& track) -> std::shared_ptr<MusicFileEntry> {
    const MusicEntryList& entries = previous->tracks.entries;
    // The library hands out the same path texts each time: most paths match as pointers.
    while (next < before.size() && !(entries[before[next]]->path == track.path) &&
           entries[before[next]]->path.view() < track.path.view())
      ++next;
    if (next == before.size()) return nullptr;
    const std::shared_ptr<MusicFileEntry>& entry = entries[before[next]];
    const bool same = entry->path == track.path && entry->title == track.title && entry->album == track.album &&
                      entry->artist == track.artist && entry->duration == track.durationInMS;
    if (!same) return nullptr;
    previousPlace.push_back(before[next++]);
    return entry;
  };
  for (size_t i = 0; i < query.size(); ++i) {
    const library::MLTrack* track = query.TrackAt(i);
    if (!track || !track->path || !media::IsSongName(*track->path)) continue;
    std::shared_ptr<MusicFileEntry> entry = previous ? previousEntry(*track) : nullptr;
    if (previous && !entry) previousPlace.push_back(kNew);
    if (!entry) {
      entry = std::make_shared<MusicFileEntry>();
      entry->name = track->title;
      entry->title = track->title;
      entry->album = track->album;
      entry->artist = track->artist;
      entry->path = track->path;
      entry->duration = track->durationInMS;
      entry->type = MusicFileEntry::kTrack;
    }
    if (IsPresent(entry->artist)) FileUnderArtist(entry, *made, filing);
    loaded.push_back(std::move(entry));
  }
  // Sorted by title; when a few tracks changed, only those are placed.
  const size_t madeAnew =
      previous ? static_cast<size_t>(std::count(previousPlace.begin(), previousPlace.end(), kNew)) : loaded.size();
  std::vector<uint32_t> from = previous && madeAnew <= loaded.size() / 16
                                   ? TitleOrderAmong(loaded, previousPlace, previous->tracks.entries.size())
                                   : TitleOrder(loaded);
  // Where each loaded track goes. A library gives its tracks in path order, the order of
  // the track index: that index is then these places, and needs no sort of its own.
  std::vector<uint32_t> placeOf(loaded.size());
  for (size_t k = 0; k < from.size(); ++k) placeOf[from[k]] = static_cast<uint32_t>(k);
  // The tracks moved to their places one cycle at a time, with no second list; a place
  // done is marked as taking from itself.
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    std::shared_ptr<MusicFileEntry> first = std::move(loaded[start]);
    size_t place = start;
    while (from[place] != start) {
      const size_t source = from[place];
      loaded[place] = std::move(loaded[source]);
      from[place] = static_cast<uint32_t>(place);
      place = source;
    }
    loaded[place] = std::move(first);
    from[place] = static_cast<uint32_t>(place);
  }
  made->tracks.entries = std::move(loaded);
  SortByName(artists);
  // Albums of equal names keep their order; no two albums of different names sort as
  // equal, so how the names follow one another before the sort does not matter.
  for (auto& [name, sameName] : filing.albumsByName) {
    for (auto& album : sameName.albums) albums.push_back(std::move(album));
  }
  SortByName(albums);
  // The lists grew by doubling; they are kept for the life of the catalogue.
  for (const auto& artist : artists) {
    SortByName(*artist->albumEntries);
    artist->trackEntries->shrink_to_fit();
    artist->albumEntries->shrink_to_fit();
  }
  for (const auto& album : albums) album->trackEntries->shrink_to_fit();
  // `placeOf` is what the track index probably is (EntryIndex checks it).
  made->tracks.index = EntryIndex(made->tracks.entries, std::move(placeOf));
  made->artists.Index();
  made->albums.Index();
  Log(Level::Info, "Music LoadEntries loaded %d Artists.", static_cast<int>(artists.size()));
  Log(Level::Info, "Music LoadEntries loaded %d Albums.", static_cast<int>(albums.size()));
  Log(Level::Info, "Music LoadEntries loaded %d Songs.", static_cast<int>(made->tracks.size()));
  return made;
}

std::shared_ptr<const DownloadEntries> MusicCatalogueBuilder::LoadDownloads(const DownloadEntries* previous) const {
  auto made = std::make_shared<DownloadEntries>();
  static const std::unordered_map<std::string, FileStamp> kNoneLeftOut;
  DownloadsBefore before;
  before.leftOut = previous ? &previous->unplayable : &kNoneLeftOut;
  if (previous) {
    for (const auto& entry : previous->all.entries) {
      auto stamp = previous->stamps.find(entry.get());
      if (stamp != previous->stamps.end() && entry->path)
        before.tracks.emplace(entry->path.view(), std::pair{entry.get(), stamp->second});
    }
  }
  const std::string folder(MusicPaths::kDownloadsFolder);
  std::vector<FolderIdentity> openFolders;
  if (std::optional<os::fs::FileInfo> info = files_.Stat(folder)) {
    openFolders.emplace_back(info->device, info->inode);
  }
  ListDownloads(folder, made->top.entries, openFolders, before, *made);
  for (const auto& entry : made->all.entries) {
    if (entry->type != MusicFileEntry::kFolder) made->allTracks.entries.push_back(entry);
  }
  made->top.Index();
  made->all.Index();
  made->allTracks.Index();
  Log(Level::Info, "Music LoadEntries loaded %d downloads.", static_cast<int>(made->top.size()));
  return made;
}

std::shared_ptr<const MusicEntryList> MusicCatalogueBuilder::LoadPlaylists() const {
  auto made = std::make_shared<MusicEntryList>();
  const std::string path(MusicPaths::kPlaylistsFolder);
  std::optional<std::vector<os::fs::DirectoryEntry>> listing = files_.ListDirectory(path);
  if (!listing) {
    Log(Level::Error, "LoadDirectory: unable to open directory %s", path.c_str());
    return made;
  }
  os::fs::SortByName(*listing);
  for (const os::fs::DirectoryEntry& item : *listing) {
    if (item.name.starts_with(".") || item.isDirectory) continue;
    auto playlist = std::make_shared<MusicFileEntry>();
    const PlaylistFormat format = PlaylistFormatOf(item.name);
    // Other players' playlists are named without their extension, as those players show them.
    playlist->name = format == PlaylistFormat::Records ? item.name : item.name.substr(0, item.name.rfind('.'));
    playlist->type = MusicFileEntry::kPlaylist;
    playlist->path = path + "/" + item.name;
    playlist->children = MusicEntryList{};
    if (format != PlaylistFormat::Records) {
      ReadListedPlaylist(*playlist, format);
    } else if (std::optional<std::vector<PlaylistRecord>> records = ReadPlaylistFile(*playlist->path, files_)) {
      for (PlaylistRecord& record : *records) {
        auto track = std::make_shared<MusicFileEntry>();
        track->type = MusicFileEntry::kTrack;
        track->path = paths_.TranslateSymbolicPath(record.path);
        // A real path whose "%" starts no escape ("Rock % Roll") is taken as written.
        if (!track->path && record.path.starts_with('/')) track->path = record.path;
        track->artist = record.artist;
        track->title = record.title;
        track->name = track->title;
        track->album = record.album;
        playlist->children->push_back(std::move(track));
      }
    }
    made->push_back(std::move(playlist));
  }
  Log(Level::Info, "Music LoadEntries loaded %d playlists.", static_cast<int>(made->size()));
  return made;
}

void MusicCatalogueBuilder::FileUnderArtist(const std::shared_ptr<MusicFileEntry>& track, LibraryTracks& into,
                                            Filing& filing) {
  const std::string_view artistName = track->artist.view();
  const std::string_view albumName = track->album.view();
  auto known = filing.artistsByName.find(artistName);
  MusicFileEntry* artist = known != filing.artistsByName.end() ? known->second : nullptr;
  if (!artist) {
    auto made = std::make_shared<MusicFileEntry>();
    made->name = track->artist;
    made->type = MusicFileEntry::kFolder;
    made->albumEntries = MusicEntryList{};
    made->trackEntries = MusicEntryList{};
    into.artists.entries.push_back(made);
    artist = made.get();
    filing.artistsByName.emplace(artistName, artist);
  }
  artist->trackEntries->push_back(track);
  if (albumName.empty()) return;
  if (known != filing.artistsByName.end()) {
    MusicEntryList& albums = *artist->albumEntries;
    auto album = std::find_if(albums.begin(), albums.end(), [&](const auto& a) { return *a->name == albumName; });
    if (album != albums.end()) {
      (*album)->trackEntries->push_back(track);
      return;
    }
  }
  AlbumsOfName& sameName = filing.albumsByName[albumName];
  if (known == filing.artistsByName.end() && !sameName.albums.empty()) {
    // A new artist joins every album of that name: a compilation gathers in one album.
    for (const auto& album : sameName.albums) {
      album->trackEntries->push_back(track);
      artist->albumEntries->push_back(album);
    }
    return;
  }
  std::shared_ptr<MusicFileEntry> made = MakeAlbum(track->album, track);
  artist->albumEntries->push_back(made);
  if (sameName.albums.empty()) {
    sameName.firstTrails = known == filing.artistsByName.end() && albumName < filing.greatestName;
    sameName.albums.push_back(made);
  } else {
    sameName.albums.insert(sameName.firstTrails ? sameName.albums.end() - 1 : sameName.albums.end(), made);
  }
  filing.greatestName = std::max(filing.greatestName, albumName);
}

void MusicCatalogueBuilder::ListDownloads(const std::string& path, MusicEntryList& list,
                                          std::vector<FolderIdentity>& openFolders, const DownloadsBefore& before,
                                          DownloadEntries& into) const {
  std::optional<std::vector<os::fs::DirectoryEntry>> listing = files_.ListDirectory(path);
  if (!listing) {
    Log(Level::Error, "LoadDirectory: unable to open directory %s", path.c_str());
    return;
  }
  os::fs::SortByName(*listing);
  for (const os::fs::DirectoryEntry& item : *listing) {
    if (item.name.starts_with(".")) continue;
    const bool audio = !item.isDirectory && media::IsSongName(item.name);
    if (!item.isDirectory && !audio) continue;
    auto entry = std::make_shared<MusicFileEntry>();
    entry->name = item.name;
    entry->type = item.isDirectory ? MusicFileEntry::kFolder : MusicFileEntry::kTrack;
    entry->path = path + "/" + item.name;
    if (audio && !ReadDownloadTags(*entry, before, into)) continue;
    list.push_back(entry);
    into.all.entries.push_back(entry);
    if (!item.isDirectory) continue;
    entry->children = MusicEntryList{};
    std::optional<os::fs::FileInfo> info = files_.Stat(entry->path.view());
    FolderIdentity identity = info ? FolderIdentity(info->device, info->inode) : FolderIdentity();
    if (info && std::find(openFolders.begin(), openFolders.end(), identity) != openFolders.end()) {
      // A link back to a folder being read would never end.
      Log(Level::Error, "LoadDirectory: %s leads back into itself, not read", entry->path.c_str());
      continue;
    }
    openFolders.push_back(identity);
    ListDownloads(entry->path.str(), *entry->children, openFolders, before, into);
    openFolders.pop_back();
  }
}

bool MusicCatalogueBuilder::ReadDownloadTags(MusicFileEntry& entry, const DownloadsBefore& before,
                                             DownloadEntries& into) const {
  std::optional<os::fs::FileInfo> info = files_.Stat(entry.path.view());
  const FileStamp stamp = info ? FileStamp{info->size, info->modifiedNs} : FileStamp{};
  if (info) {
    // A file unchanged since the last load keeps what was read of it then.
    auto seen = before.tracks.find(entry.path.view());
    if (seen != before.tracks.end() && seen->second.second == stamp) {
      into.stamps[&entry] = stamp;
      const MusicFileEntry& known = *seen->second.first;
      entry.title = known.title;
      entry.artist = known.artist;
      entry.album = known.album;
      entry.year = known.year;
      entry.duration = known.duration;
      return true;
    }
    auto leftOut = before.leftOut->find(entry.path.str());
    if (leftOut != before.leftOut->end() && leftOut->second == stamp) {
      into.unplayable.insert(*leftOut);
      return false;
    }
  }
  const bool playable = ReadSongFile(entry, info ? info->size : 0);
  if (!info) return playable;
  if (playable) {
    into.stamps[&entry] = stamp;
  } else {
    into.unplayable.emplace(entry.path.str(), stamp);
  }
  return playable;
}

bool MusicCatalogueBuilder::ReadSongFile(MusicFileEntry& entry, uint64_t size) const {
  if (const media::MediaType* type = media::MediaTypeOf(*entry.path);
      type && type->delivery == media::Delivery::AsItIs) {
    // The duration the reply's head will give, from the frames that will be sent.
    std::optional<BufferedFile> file = BufferedFile::Open(entry.path.str(), 16384, files_);
    std::optional<Mp3Timeline> timeline = file ? Mp3Timeline::Read(*file, size) : std::nullopt;
    if (!timeline) {
      media::tags::LogUnplayable(entry.path.view(), size == 0 ? "empty" : "no MPEG audio frames in it");
      return false;
    }
    entry.duration = static_cast<int32_t>(std::min<int64_t>(timeline->DurationMs(), INT32_MAX));
    ReadID3Tag(entry, files_);
    if (!entry.title && !entry.artist && !entry.album) {
      // No ID3v2 tag: an ID3v1 or APE one, as TagLib reads them.
      if (std::optional<library::MLTrack> tags = library::ReadAudioFileTags(*entry.path, files_)) {
        entry.title = std::move(tags->title);
        entry.artist = std::move(tags->artist);
        entry.album = std::move(tags->album);
      }
    }
    return true;
  }
  // Other formats carry their own kinds of tags: TagLib reads them all.
  std::optional<library::MLTrack> tags = library::ReadAudioFileTags(*entry.path, files_);
  if (!tags) return false;
  entry.title = std::move(tags->title);
  entry.artist = std::move(tags->artist);
  entry.album = std::move(tags->album);
  entry.duration = tags->durationInMS;
  return true;
}

void MusicCatalogueBuilder::ReadListedPlaylist(MusicFileEntry& playlist, PlaylistFormat format) const {
  const std::string name(*playlist.path);
  std::optional<std::string> text = files_.ReadFile(name, kMostPlaylistBytes);
  std::optional<std::string> host = files_.HostPath(name);
  if (!text || !host) {
    Log(Level::Error, "Playlist %s cannot be read", name.c_str());
    return;
  }
  const std::string folder = host->substr(0, host->rfind('/'));
  for (ListedEntry& listed : format == PlaylistFormat::Pls ? ParsePls(*text) : ParseM3u(*text)) {
    std::optional<std::string> hostPath = ListedHostPath(listed.location, folder);
    std::optional<std::string> path = hostPath ? files_.PhonePathOfHostPath(*hostPath) : std::nullopt;
    if (!path || !MusicPaths::IsInMusicFolders(*path)) {
      Log(Level::Error, "Playlist %s: %s is not in a shared music folder, left out", name.c_str(),
          listed.location.c_str());
      continue;
    }
    std::optional<os::fs::FileInfo> info = files_.Stat(*path);
    if (!info || !info->isRegularFile || !media::IsSongName(*path)) {
      Log(Level::Error, "Playlist %s: %s is not there, left out", name.c_str(), listed.location.c_str());
      continue;
    }
    auto track = std::make_shared<MusicFileEntry>();
    track->type = MusicFileEntry::kTrack;
    track->path = *path;
    // The playlist's own title and length where it gives both, else the file's tags.
    if (listed.title.empty() || listed.durationMs <= 0) {
      if (!ReadSongFile(*track, info->size)) continue;
    }
    if (!listed.title.empty()) track->title = listed.title;
    if (listed.durationMs > 0) track->duration = static_cast<int32_t>(std::min<int64_t>(listed.durationMs, INT32_MAX));
    if (!track->title) track->title = std::string(media::TitleOfFile(*path));
    track->name = track->title;
    playlist.children->push_back(std::move(track));
  }
}
