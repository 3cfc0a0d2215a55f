// Loading the music catalogue: library filing, downloads, playlists, path translation
// and the container lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "music/Music.h"
#include "os/fs/fs.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using testing_support::WriteHostFile;

namespace {

// An entry without a name becomes "<absent>", so that a missing name can't pass for an empty one
// in the comparisons below.
std::vector<std::string> Names(const MusicEntryList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->name.value_or("<absent>"));
  return names;
}

using Names_ = std::vector<std::string>;

class MusicCatalogueTest : public testing::Test {
 protected:
  void Load(const std::string& container = "Music") {
    music.setRootContainer(container);
    music.setMusicLibrary(&library);
    music.LoadMusicEntries();
  }
  void PutDownload(const std::string& relative, const std::string& bytes) {
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/" + relative), bytes);
  }
  void PutPlaylist(const std::string& name, const std::string& bytes) {
    WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/" + name), bytes);
  }
  // `into` configured as `music` is, then reloaded from it after the library folder changed.
  bool ReloadAfterLibraryChange(Music& into) {
    into.setRootContainer("Music");
    into.setMusicLibrary(&library);
    os::watch::FolderChanges changes;
    changes.trees.insert(std::string(os::fs::kMusicLibraryFolder));
    return into.ReloadMusicEntries(music, changes);
  }
  // `into` configured as `music` is, loaded from scratch.
  void LoadAnew(Music& into) {
    into.setRootContainer("Music");
    into.setMusicLibrary(&library);
    into.LoadMusicEntries();
  }
  // The songs of two catalogues are the same tracks in the same order.
  static void ExpectSameSongs(const Music& a, const Music& b) {
    ASSERT_EQ(a.GetTrackEntries().size(), b.GetTrackEntries().size());
    for (size_t i = 0; i < a.GetTrackEntries().size(); ++i) {
      EXPECT_EQ(a.GetTrackEntries()[i]->path, b.GetTrackEntries()[i]->path) << i;
    }
  }
  const MusicFileEntry& Playlist(const std::string& name) {
    for (const auto& p : music.GetPlaylistsEntries())
      if (p->name == name) return *p;
    ADD_FAILURE() << "no playlist " << name;
    static MusicFileEntry none;
    return none;
  }

  testing_support::TempDeviceRoot root;
  testing_support::FixedMusicLibrary library;
  Music music;
};

TEST_F(MusicCatalogueTest, LibraryOrderAndFiling) {
  library.Add("b", "X", "Z", "b.mp3");
  library.Add("a", "Y", "A", "a.mp3");
  library.Add("C", "X", "M", "c.mp3");
  testing_support::LogCapture log;
  Load();
  // Songs, artists and albums in the order people read names, whatever the case; an
  // artist's songs in library order.
  EXPECT_EQ(Names(music.GetTrackEntries()), (Names_{"a", "b", "C"}));
  EXPECT_EQ(Names(music.GetArtistEntries()), (Names_{"X", "Y"}));
  EXPECT_EQ(Names(music.GetAlbumEntries()), (Names_{"A", "M", "Z"}));
  const MusicFileEntry& x = *music.GetArtistEntries()[0];
  EXPECT_EQ(Names(*x.albumEntries), (Names_{"M", "Z"}));
  EXPECT_EQ(Names(*x.trackEntries), (Names_{"b", "C"}));
  EXPECT_TRUE(log.Has(os::Level::Info, "Loading music entries.."));
  EXPECT_TRUE(log.Has(os::Level::Info, "Music LoadEntries loaded 2 Artists."));
  EXPECT_TRUE(log.Has(os::Level::Info, "Music LoadEntries loaded 3 Albums."));
  EXPECT_TRUE(log.Has(os::Level::Info, "Music LoadEntries loaded 3 Songs."));
  // Track entries are shared, not copied.
  EXPECT_EQ(x.trackEntries->at(1), music.GetTrackEntries()[2]);
  const MusicFileEntry& c = *music.GetTrackEntries()[2];
  EXPECT_EQ(c.type, MusicFileEntry::kTrack);
  EXPECT_EQ(c.title, "C");
  EXPECT_EQ(c.path, "/var/mobile/Media//iTunes_Control/Music/c.mp3");
}

// One track stands for each filing case: an album shared by two artists, no artist and no album,
// an artist without an album, another file type, equal titles, and no path.
TEST_F(MusicCatalogueTest, FilingRules) {
  library.Add("h1", "First", "Hits", "h1.mp3");
  library.Add("h2", "Second", "Hits", "h2.mp3");
  library.Add("solo", "", "", "solo.mp3");
  library.Add("loose", "First", "", "loose.mp3");
  library.Add("aac", "First", "Hits", "x.m4a");
  library.Add("same", "Z", "Q", "s1.mp3");
  library.Add("same", "Z", "Q", "s2.mp3");
  library.tracks.push_back({});  // a track without a path
  Load();
  // The pathless track is left out (an AAC one is listed like any other); equal titles
  // keep library order.
  EXPECT_EQ(Names(music.GetTrackEntries()), (Names_{"aac", "h1", "h2", "loose", "same", "same", "solo"}));
  // The order is aac, h1, h2, loose, same, same, solo, so index 4 is the first of the two equal
  // titles. It must be s1.mp3, which was added before s2.mp3.
  EXPECT_EQ(music.GetTrackEntries()[4]->path, "/var/mobile/Media//iTunes_Control/Music/s1.mp3");
  // A compilation: one album entry Hits, in both artists' album lists.
  EXPECT_EQ(Names(music.GetAlbumEntries()), (Names_{"Hits", "Q"}));
  // The entry is held by a shared pointer, so the two comparisons below check that both artists
  // list this very object and not an equal copy.
  const auto& hits = music.GetAlbumEntries()[0];
  EXPECT_EQ(Names(*hits->trackEntries), (Names_{"h1", "h2", "aac"}));
  EXPECT_EQ(music.GetArtistEntries()[0]->albumEntries->at(0), hits);
  EXPECT_EQ(music.GetArtistEntries()[1]->albumEntries->at(0), hits);
  // No artist: only under Songs. No album: only in the artist's tracks.
  EXPECT_EQ(Names(music.GetArtistEntries()), (Names_{"First", "Second", "Z"}));
  // h2 is on the same album but by Second, so it is missing here although the album entry lists
  // it. An artist's tracks are filed by artist, not by way of the albums.
  EXPECT_EQ(Names(*music.GetArtistEntries()[0]->trackEntries), (Names_{"h1", "loose", "aac"}));
}

// Equal titles keep library order however many there are, whether or not the library
// gives its tracks in path order.
TEST_F(MusicCatalogueTest, EqualTitlesKeepLibraryOrder) {
  // Neither in path order nor against it: s100, s198, s102, s196, ...
  std::vector<std::string> files(40);
  // Even i gives 100 + i and odd i gives 199 - i, so the numbers rise from 100 and fall from 198
  // in turn. The two runs end at 138 and 160 and don't meet, so the 40 file names are distinct.
  for (int i = 0; i < 40; ++i) files[i] = "s" + std::to_string(i % 2 == 0 ? 100 + i : 199 - i) + ".mp3";
  // The track at index 7 gets the title A, which sorts before "same". It has to be taken out of
  // the middle of the run without disturbing the 39 tracks that stay.
  for (const std::string& file : files) library.Add(file == files[7] ? "A" : "same", "Z", "Q", file);
  // The path a0.mp3 sorts before the other files while the title zz sorts last, so an order taken
  // from paths would show up at once.
  library.Add("zz", "Z", "Q", "a0.mp3");
  Load();
  const MusicEntryList& songs = music.GetTrackEntries();
  ASSERT_EQ(songs.size(), 41u);
  EXPECT_EQ(songs[0]->path.str(), "/var/mobile/Media//iTunes_Control/Music/" + files[7]);
  // songs[0] is the track titled A and songs[40] is zz, which leaves the 39 equal titles at
  // indexes 1 to 39.
  std::vector<std::string> sameInOrder(39);
  for (size_t i = 0; i < sameInOrder.size(); ++i) sameInOrder[i] = songs[i + 1]->path.str();
  std::vector<std::string> expected(files.size());
  for (size_t i = 0; i < files.size(); ++i) expected[i] = "/var/mobile/Media//iTunes_Control/Music/" + files[i];
  // Index 7 is the track titled A, already checked at the front of the list. Without it the
  // expected paths are the equal titles in the order they were added.
  expected.erase(expected.begin() + 7);
  EXPECT_EQ(sameInOrder, expected);
}

// After t1 and t2 the albums are Hits, Other. B is known by then, so t3 puts a second Hits before
// Other. C is new when t4 arrives and finds both entries of that name, so t4 is filed in each of
// them.
TEST_F(MusicCatalogueTest, KnownArtistMakesItsOwnAlbumOfASharedName) {
  // B knows only its own albums, so it makes a second "Hits"; a later new artist joins
  // every album of that name.
  library.Add("t1", "A", "Hits", "1.mp3");
  library.Add("t2", "B", "Other", "2.mp3");
  library.Add("t3", "B", "Hits", "3.mp3");
  library.Add("t4", "C", "Hits", "4.mp3");
  Load();
  EXPECT_EQ(Names(music.GetAlbumEntries()), (Names_{"Hits", "Hits", "Other"}));
  // The second Hits went before the first greater name, "Other".
  EXPECT_EQ(Names(*music.GetAlbumEntries()[0]->trackEntries), (Names_{"t1", "t4"}));
  EXPECT_EQ(Names(*music.GetAlbumEntries()[1]->trackEntries), (Names_{"t3", "t4"}));
  // Artist 2 is C, whose single track t4 gave it two album entries, one for each Hits.
  EXPECT_EQ(music.GetArtistEntries()[2]->albumEntries->size(), 2u);
}

// The albums of many tracks, against the filing rule followed one track at a time: a known
// artist's new album is an album of its own; a new artist joins the albums of that name
// when there are some. Listed by name.
TEST_F(MusicCatalogueTest, AlbumOrderOverALargeLibrary) {
  std::vector<std::string> expected;
  std::map<std::string, std::set<std::string>> albumsOf;
  unsigned state = 12345;
  auto next = [&](unsigned below) {
    state = state * 1103515245 + 12345;
    return (state >> 16) % below;
  };
  for (int i = 0; i < 600; ++i) {
    const std::string artist = "Artist " + std::to_string(next(40));
    const std::string album = next(10) == 0 ? "" : "Album " + std::to_string(next(90));
    library.Add("t" + std::to_string(i), artist, album, std::to_string(i) + ".mp3");
    const bool known = albumsOf.contains(artist);
    std::set<std::string>& own = albumsOf[artist];
    if (album.empty() || own.contains(album)) continue;
    own.insert(album);
    const bool exists = std::find(expected.begin(), expected.end(), album) != expected.end();
    if (known || !exists) expected.push_back(album);
  }
  std::sort(expected.begin(), expected.end());
  Load();
  EXPECT_EQ(Names(music.GetAlbumEntries()), expected);
}

// Albums that share a name, against the filing rule followed one track at a time over a
// plain list: a known artist's new album goes before the first greater name, a new
// artist's to the end, and a new artist joins every album of its name in list order;
// then the list is sorted by name, equal names as they stood. Each album is known by its
// tracks, so the order of the albums of one name shows.
TEST_F(MusicCatalogueTest, AlbumsOfOneNameInTheOrderOfTheRule) {
  struct Album {
    std::string name;
    std::vector<std::string> tracks;
  };
  std::vector<std::unique_ptr<Album>> made;
  std::vector<Album*> order;
  std::map<std::string, std::vector<Album*>> artistAlbums;
  unsigned state = 777;
  auto next = [&](unsigned below) {
    state = state * 1103515245 + 12345;
    return (state >> 16) % below;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string artist = "Artist " + std::to_string(next(300));
    const std::string album = "Album " + std::string(1, static_cast<char>('a' + next(12)));
    const std::string title = "t" + std::to_string(i);
    library.Add(title, artist, album, std::to_string(i) + ".mp3");
    const bool known = artistAlbums.contains(artist);
    std::vector<Album*>& own = artistAlbums[artist];
    if (auto it = std::find_if(own.begin(), own.end(), [&](Album* a) { return a->name == album; }); it != own.end()) {
      (*it)->tracks.push_back(title);
      continue;
    }
    std::vector<Album*> sameName;
    for (Album* a : order)
      if (a->name == album) sameName.push_back(a);
    if (!known && !sameName.empty()) {
      for (Album* a : sameName) {
        a->tracks.push_back(title);
        own.push_back(a);
      }
      continue;
    }
    made.push_back(std::make_unique<Album>(Album{album, {title}}));
    auto at = known ? std::find_if(order.begin(), order.end(), [&](Album* a) { return a->name > album; }) : order.end();
    order.insert(at, made.back().get());
    own.push_back(made.back().get());
  }
  std::stable_sort(order.begin(), order.end(), [](Album* a, Album* b) { return a->name < b->name; });
  Load();
  const MusicEntryList& albums = music.GetAlbumEntries();
  ASSERT_EQ(albums.size(), order.size());
  for (size_t i = 0; i < albums.size(); ++i) {
    EXPECT_EQ(albums[i]->name, order[i]->name) << i;
    EXPECT_EQ(Names(*albums[i]->trackEntries), order[i]->tracks) << i;
  }
}

TEST_F(MusicCatalogueTest, DownloadsScan) {
  using mp3_fixtures::Frame;
  using mp3_fixtures::Tag;
  using mp3_fixtures::Text;
  PutDownload("a.mp3", Tag(3, Frame("TIT2", Text("Tagged")) + Frame("TYER", Text("2004")) + std::string(8, '\0')) +
                           mp3_fixtures::SilentFrames(4));
  PutDownload("b.txt", "text");
  PutDownload(".hidden.mp3", "x");
  PutDownload("Live/x.MP3", mp3_fixtures::SilentFrames(4));
  PutDownload("Live/Sub/deep.mp3", mp3_fixtures::SilentFrames(4));
  Load();
  EXPECT_EQ(Names(music.GetDownloadEntries()).size(), 2u);
  std::vector<std::string> top = Names(music.GetDownloadEntries());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (Names_{"Live", "a.mp3"}));
  // Every entry once, each folder directly before its own contents.
  std::vector<std::string> all = Names(music.GetAllDownloadEntries());
  ASSERT_EQ(all.size(), 5u);
  auto at = [&](const std::string& name) { return std::find(all.begin(), all.end(), name) - all.begin(); };
  EXPECT_LT(at("Live"), at("x.MP3"));
  EXPECT_LT(at("Live"), at("Sub"));
  EXPECT_EQ(at("deep.mp3"), at("Sub") + 1);

  for (const auto& entry : music.GetAllDownloadEntries()) {
    if (entry->name == "a.mp3") {
      EXPECT_EQ(entry->type, MusicFileEntry::kTrack);
      EXPECT_EQ(entry->path, "/var/mobile/Library/Downloads/a.mp3");
      EXPECT_EQ(entry->title, "Tagged");
      EXPECT_EQ(entry->year, "2004");
      EXPECT_EQ(entry->children, std::nullopt);
    }
    if (entry->name == "x.MP3") {
      EXPECT_EQ(entry->path, "/var/mobile/Library/Downloads/Live/x.MP3");
      EXPECT_EQ(entry->title, std::nullopt);
    }
    if (entry->name == "Live") {
      EXPECT_EQ(entry->type, MusicFileEntry::kFolder);
      EXPECT_EQ(entry->children->size(), 2u);
    }
  }
}

// A reload after the library changed takes over the entries of the tracks it gives again
// as they were, and makes anew those of new tracks and of tracks whose tags changed; each
// list is as a load from scratch makes it.
TEST_F(MusicCatalogueTest, AReloadOfTheLibraryTakesOverTheEntriesOfUnchangedTracks) {
  // Titles that repeat, so equal titles must stay in library order around the new ones.
  // Enough that a few changes are placed among the tracks taken over, not sorted anew.
  for (int i = 0; i < 200; ++i) {
    library.Add("Song " + std::to_string((i * 7) % 13), "Artist " + std::to_string(i % 4),
                "Album " + std::to_string(i % 6), "f" + std::to_string(100 + i) + ".mp3", 1000 * i);
  }
  Load();
  auto entryOf = [](const Music& catalogue, const std::string& file) -> std::shared_ptr<MusicFileEntry> {
    for (const auto& entry : catalogue.GetTrackEntries())
      if (entry->path == "/var/mobile/Media//iTunes_Control/Music/" + file) return entry;
    return nullptr;
  };
  // One song retitled, one gone, one new (in path order, as a library gives them).
  library.tracks[3].title = "Renamed";
  library.tracks.erase(library.tracks.begin() + 7);
  library.Add("Brand New", "Artist 9", "Album 9", "f999.mp3");
  library.tracks.insert(library.tracks.begin() + 20, library.tracks[0]);
  library.tracks[20].path = "/var/mobile/Media//iTunes_Control/Music/f120a.mp3";  // "Song 0", between others
  Music reloaded;
  ASSERT_TRUE(ReloadAfterLibraryChange(reloaded));

  EXPECT_EQ(entryOf(reloaded, "f100.mp3"), entryOf(music, "f100.mp3")) << "an unchanged track's entry is kept";
  EXPECT_EQ(entryOf(reloaded, "f299.mp3"), entryOf(music, "f299.mp3"));
  ASSERT_TRUE(entryOf(reloaded, "f120a.mp3"));
  ASSERT_TRUE(entryOf(reloaded, "f103.mp3"));
  EXPECT_NE(entryOf(reloaded, "f103.mp3"), entryOf(music, "f103.mp3"));
  EXPECT_EQ(entryOf(reloaded, "f103.mp3")->title, "Renamed");
  EXPECT_FALSE(entryOf(reloaded, "f107.mp3"));
  ASSERT_TRUE(entryOf(reloaded, "f999.mp3"));
  EXPECT_EQ(entryOf(reloaded, "f999.mp3")->artist, "Artist 9");
  // The same lists a first load of the changed library makes.
  Music fresh;
  LoadAnew(fresh);
  ExpectSameSongs(reloaded, fresh);
  EXPECT_EQ(Names(reloaded.GetArtistEntries()), Names(fresh.GetArtistEntries()));
  EXPECT_EQ(Names(reloaded.GetAlbumEntries()), Names(fresh.GetAlbumEntries()));
  for (size_t i = 0; i < fresh.GetAlbumEntries().size(); ++i) {
    EXPECT_EQ(Names(*reloaded.GetAlbumEntries()[i]->trackEntries), Names(*fresh.GetAlbumEntries()[i]->trackEntries));
  }
}

// Equal titles stay in the library's order of now when a reload takes tracks over from a
// load that had them in another order.
TEST_F(MusicCatalogueTest, AReloadKeepsEqualTitlesInTheLibrarysOrderOfNow) {
  for (int i = 0; i < 200; ++i) {
    library.Add("Song " + std::to_string(i % 13), "Artist", "Album", "f" + std::to_string(100 + i) + ".mp3");
  }
  std::swap(library.tracks[0], library.tracks[13]);  // two of "Song 0" out of path order
  Load();
  std::swap(library.tracks[0], library.tracks[13]);
  library.tracks[5].title = "Renamed";
  Music reloaded;
  ASSERT_TRUE(ReloadAfterLibraryChange(reloaded));
  Music fresh;
  LoadAnew(fresh);
  ExpectSameSongs(reloaded, fresh);
}

TEST_F(MusicCatalogueTest, AReloadReadsTheTagsOfChangedDownloadsOnly) {
  using mp3_fixtures::Frame;
  using mp3_fixtures::Tag;
  using mp3_fixtures::Text;
  auto titled = [](const std::string& title) {
    return Tag(3, Frame("TIT2", Text(title)) + std::string(8, '\0')) + mp3_fixtures::SilentFrames(4);
  };
  PutDownload("same.mp3", titled("Same"));
  PutDownload("longer.mp3", titled("Old"));
  PutDownload("touched.mp3", titled("Old"));
  Load();
  auto entry = [](const Music& catalogue, const std::string& name) -> const MusicFileEntry& {
    for (const auto& entry : catalogue.GetAllDownloadEntries())
      if (entry->name == name) return *entry;
    ADD_FAILURE() << "no download " << name;
    static MusicFileEntry none;
    return none;
  };

  // One file grows; one is rewritten at the same size, only its time telling.
  PutDownload("longer.mp3", titled("New and longer"));
  const std::string touched = root.HostPathOf("/var/mobile/Library/Downloads/touched.mp3");
  const auto before = std::filesystem::last_write_time(touched);
  PutDownload("touched.mp3", titled("New"));
  std::filesystem::last_write_time(touched, before + std::chrono::seconds(2));
  Music reloaded;
  reloaded.setRootContainer("Music");
  reloaded.setMusicLibrary(&library);
  os::watch::FolderChanges changes;
  changes.folders.insert("/var/mobile/Library/Downloads");
  reloaded.ReloadMusicEntries(music, changes);

  EXPECT_EQ(entry(reloaded, "longer.mp3").title, "New and longer");
  EXPECT_EQ(entry(reloaded, "touched.mp3").title, "New");
  // The unchanged file's tags are those of the first load, not read again.
  EXPECT_EQ(entry(reloaded, "same.mp3").title.c_str(), entry(music, "same.mp3").title.c_str());

  // A reload that leaves the downloads alone keeps their stamps for the next one.
  Music third;
  third.setRootContainer("Music");
  third.setMusicLibrary(&library);
  third.ReloadMusicEntries(reloaded, os::watch::FolderChanges{{"/var/mobile/Media/Playlists"}, {}});
  Music fourth;
  fourth.setRootContainer("Music");
  fourth.setMusicLibrary(&library);
  fourth.ReloadMusicEntries(third, changes);
  EXPECT_EQ(entry(fourth, "touched.mp3").title.c_str(), entry(reloaded, "touched.mp3").title.c_str());
}

TEST_F(MusicCatalogueTest, UnreadableDownloadFoldersAreLoggedAndLoadingGoesOn) {
  std::string downloads = root.HostPathOf("/var/mobile/Library/Downloads");
  PutDownload("Live/x.mp3", mp3_fixtures::SilentFrames(4));
  // Links back to folders being read: a loop must end.
  std::filesystem::create_directory_symlink(downloads, downloads + "/Live/up");
  std::filesystem::create_directory_symlink(downloads + "/Live", downloads + "/Live/self");
  PutPlaylist("p", "/x.mp3\n");
  testing_support::LogCapture log;
  Load();
  EXPECT_EQ(Names(music.GetAllDownloadEntries()).size(), 4u);  // Live, x.mp3, up, self
  EXPECT_TRUE(log.Contains("leads back into itself"));
  EXPECT_EQ(music.GetPlaylistsEntries().size(), 1u);

  std::filesystem::remove_all(downloads);
  std::filesystem::remove_all(root.HostPathOf("/var/mobile/Media/Playlists"));
  testing_support::LogCapture missing;
  Music fresh;
  fresh.setRootContainer("Music");
  fresh.setMusicLibrary(&library);
  fresh.LoadMusicEntries();
  EXPECT_TRUE(fresh.GetAllDownloadEntries().empty());
  EXPECT_TRUE(fresh.GetPlaylistsEntries().empty());
  EXPECT_TRUE(missing.Has(os::Level::Error, "LoadDirectory: unable to open directory /var/mobile/Library/Downloads"));
  EXPECT_TRUE(missing.Has(os::Level::Error, "LoadDirectory: unable to open directory /var/mobile/Media/Playlists"));
  EXPECT_TRUE(missing.Has(os::Level::Info, "Music LoadEntries loaded 0 downloads."));
}

TEST_F(MusicCatalogueTest, PlaylistFileFormat) {
  struct Track {
    base::SharedText path;
    std::string artist, title, album;
    bool operator==(const Track&) const = default;
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<Track> tracks;
  };
  const std::string longTitle(300, 't');
  const Case cases[] = {
      {"two records and a final newline",
       "Music/Downloads/a%20b.mp3\nArt\nOne\nAlb\n5\n6\n/var/mobile/Media/Music/c.mp3\nArt2\nTwo\nAlb2\n\n\n",
       {{"/var/mobile/Library/Downloads/a b.mp3", "Art", "One", "Alb"},
        {"/var/mobile/Media/Music/c.mp3", "Art2", "Two", "Alb2"}}},
      {"last record stops after its fourth line", "/p.mp3\nA\nT\nAlbum\n", {{"/p.mp3", "A", "T", "Album"}}},
      {"missing lines read as empty text", "/p.mp3\nA\n", {{"/p.mp3", "A", "", ""}}},
      {"last line without newline keeps its last character", "/p.mp3\nA\nT\nAlbum", {{"/p.mp3", "A", "T", "Album"}}},
      {"CR LF leaves the CR", "/p.mp3\r\nA\r\nT\r\nB\r\n\r\n\r\n", {{"/p.mp3\r", "A\r", "T\r", "B\r"}}},
      {"a long line loses its 255th byte and goes on as the next line",
       "/p.mp3\nA\n" + longTitle + "\nB\n\n",
       {{"/p.mp3", "A", std::string(254, 't'), std::string(45, 't')}}},
      {"a real path whose % starts no escape is taken as written",
       "/100%.mp3\nA\nT\nB\n\n\n",
       {{"/100%.mp3", "A", "T", "B"}}},
      {"an undecodable symbolic path is absent",
       "Music/Downloads/100%.mp3\nA\nT\nB\n\n\n",
       {{std::nullopt, "A", "T", "B"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) PutPlaylist(c.name, c.file);
  PutPlaylist(".hidden", "/h.mp3\n");
  std::filesystem::create_directories(root.HostPathOf("/var/mobile/Media/Playlists/folder"));
  Load();
  EXPECT_EQ(music.GetPlaylistsEntries().size(), std::size(cases));
  for (const Case& c : cases) {
    const MusicFileEntry& playlist = Playlist(c.name);
    EXPECT_EQ(playlist.type, MusicFileEntry::kPlaylist);
    EXPECT_EQ(playlist.path, "/var/mobile/Media/Playlists/" + std::string(c.name));
    std::vector<Track> tracks;
    for (const auto& t : *playlist.children) {
      EXPECT_EQ(t->type, MusicFileEntry::kTrack);
      EXPECT_EQ(t->name, t->title);
      tracks.push_back(
          {t->path, t->artist.value_or("<absent>"), t->title.value_or("<absent>"), t->album.value_or("<absent>")});
    }
    EXPECT_EQ(tracks, c.tracks) << c.name;
  }
}

struct ListedTrack {
  std::string path, title, artist;
  int32_t duration;
  bool operator==(const ListedTrack&) const = default;
};
void PrintTo(const ListedTrack& t, std::ostream* os) {
  *os << "{" << t.path << ", " << t.title << ", " << t.artist << ", " << t.duration << "}";
}

// Other players' playlists: each entry a song of the shared folders, by an absolute or
// relative host path, titled as the playlist says or by its tags; the rest left out.
TEST_F(MusicCatalogueTest, M3uAndPlsPlaylists) {
  using namespace mp3_fixtures;
  PutDownload("a.mp3", Tag(3, Frame("TIT2", Text("Tagged A")) + Frame("TPE1", Text("Band"))) + SilentFrames(40));
  PutDownload("Sub/b.mp3", SilentFrames(40));
  PutDownload("Caf\xC3\xA9.mp3", SilentFrames(40));
  const std::string downloads = root.HostPathOf("/var/mobile/Library/Downloads");
  // A song of the device's own files, in no shared folder.
  const std::string secret = root.HostPathOf("/var/mobile/Library/Preferences/secret.mp3");
  WriteHostFile(secret, SilentFrames(4));
  PutPlaylist("Party.m3u", "#EXTM3U\r\n#EXTINF:65,Opening\r\n" + downloads + "/a.mp3\r\n" +
                               "..\\..\\Library\\Downloads\\Sub\\b.mp3\r\n" + secret + "\r\n" + downloads +
                               "/gone.mp3\r\nhttp://radio.example/live\r\n");
  PutPlaylist("Road Trip.m3u8", "#EXTM3U\n#EXTINF:12,Caf\xC3\xA9 au lait\n../../Library/Downloads/Caf\xC3\xA9.mp3\n");
  PutPlaylist("Mix.pls", "[playlist]\nFile2=" + downloads + "/a.mp3\nFile1=file://" + downloads +
                             "/Sub/b.mp3\nTitle1=First\nLength1=3\nNumberOfEntries=2\n");
  testing_support::LogCapture log;
  Load();

  using Track = ListedTrack;
  auto tracks = [&](const std::string& name) {
    std::vector<Track> found;
    for (const auto& t : *Playlist(name).children) {
      EXPECT_EQ(t->type, MusicFileEntry::kTrack);
      EXPECT_EQ(t->name, t->title);
      found.push_back({std::string(t->path.value_or("")), std::string(t->title.value_or("")),
                       std::string(t->artist.value_or("")), t->duration});
    }
    return found;
  };
  const std::string d = "/var/mobile/Library/Downloads/";
  // 40 frames of 26.1 ms: 1044 ms.
  EXPECT_EQ(tracks("Party"),
            (std::vector<Track>{{d + "a.mp3", "Opening", "", 65000}, {d + "Sub/b.mp3", "b", "", 1044}}));
  EXPECT_EQ(tracks("Road Trip"), (std::vector<Track>{{d + "Caf\xC3\xA9.mp3", "Caf\xC3\xA9 au lait", "", 12000}}));
  EXPECT_EQ(tracks("Mix"),
            (std::vector<Track>{{d + "Sub/b.mp3", "First", "", 3000}, {d + "a.mp3", "Tagged A", "Band", 1044}}));
  EXPECT_TRUE(log.Contains("Playlist /var/mobile/Media/Playlists/Party.m3u: " + secret +
                           " is not in a shared music folder, left out"));
  EXPECT_TRUE(log.Contains("Playlist /var/mobile/Media/Playlists/Party.m3u: " + downloads +
                           "/gone.mp3 is not there, left out"));
  EXPECT_TRUE(
      log.Contains("Playlist /var/mobile/Media/Playlists/Party.m3u: http://radio.example/live is not in a "
                   "shared music folder, left out"));
}

TEST_F(MusicCatalogueTest, TranslateSymbolicPath) {
  Load();
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // Names are decoded twice: %2520 becomes %20 and then a space, and %252F becomes %2F and then a
  // slash. A container prefix is replaced once and only at the front. A text that can't be
  // decoded, through a broken escape or bytes that are not UTF-8, gives no path.
  const Case cases[] = {
      {"Music/Downloads/x.mp3", "/var/mobile/Library/Downloads/x.mp3"},
      {"/Music/Downloads/x.mp3", "/var/mobile/Library/Downloads/x.mp3"},
      {"Music/Downloads", "/var/mobile/Library/Downloads"},
      {"Music/Downloads/Live%20Set", "/var/mobile/Library/Downloads/Live Set"},
      {"Music%252FDownloads%252Fx%2520y%252B.mp3", "/var/mobile/Library/Downloads/x y+.mp3"},
      {"/Music/Playlists/Party", "/var/mobile/Media/Playlists/Party"},
      {"Music/Playlists", "/var/mobile/Media/Playlists"},
      {"Music/iTunes/Artists", "Music/iTunes/Artists"},
      {"/var/mobile/Media/Music/a.mp3", "/var/mobile/Media/Music/a.mp3"},
      // Whole leading components only.
      {"Music/DownloadsX/a.mp3", "Music/DownloadsX/a.mp3"},
      {"Music/Downloads/Music/Downloads/a.mp3", "/var/mobile/Library/Downloads/Music/Downloads/a.mp3"},
      {"Music/iTunes/Artists/Music/Playlists", "Music/iTunes/Artists/Music/Playlists"},
      {"100%", std::nullopt},
      {"%E9", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(music.TranslateSymbolicPath(c.in), c.out) << c.in.value_or("<absent>");
  // The first decoding gives a%2Bb%26c. After that %2B turns into a plus sign, but %26 stays as it
  // is, so the second step doesn't decode every escape.
  EXPECT_EQ(unescapeMusicPath("a%252Bb%2526c"), "a+b%26c");
}

TEST_F(MusicCatalogueTest, Lookups) {
  library.Add("s1", "Band", "Rock", "1.mp3");
  library.Add("s2", "The Band", "Rock Classics", "2.mp3");
  PutDownload("Live/a.mp3", mp3_fixtures::SilentFrames(4));
  PutDownload("Live/Live 2/b.mp3", mp3_fixtures::SilentFrames(4));
  PutPlaylist("Rock Classics", "/c.mp3\nA\nClassic\nB\n\n\n");
  PutPlaylist("Rock", "/r.mp3\nA\nPlain\nB\n\n\n");
  Load();

  auto listed = [&](const std::string& path, bool recursive, bool foldersOut = false) {
    EntryView view(foldersOut);
    music.ListContainer(path, recursive, view);
    Names_ names;
    for (size_t i = 0; i < view.size(); ++i) names.push_back(view[i].name.value_or("<absent>"));
    return names;
  };
  EXPECT_EQ(listed("Music/iTunes", false), (Names_{"Artists", "Albums", "Songs"}));
  EXPECT_EQ(listed("Music/iTunes", true),
            (Names_{"Artists", "Band", "The Band", "Albums", "Rock", "Rock Classics", "Songs", "s1", "s2"}));
  EXPECT_EQ(listed("Music/iTunes", true, true), (Names_{"s1", "s2"}));
  EXPECT_EQ(listed("Music/iTunes/Artists", true), (Names_{"Band", "s1", "The Band", "s2"}));
  EXPECT_EQ(listed("Music/iTunes/Artists/The Band", false), (Names_{"s2"}));
  EXPECT_EQ(listed("Music/iTunes/Artists/Band", false), (Names_{"s1"}));
  EXPECT_EQ(listed("Music/iTunes/Albums/Rock Classics", false), (Names_{"s2"}));
  EXPECT_EQ(listed("Music/iTunes/Albums/Classics", false), Names_{});
  EXPECT_EQ(listed("Music/iTunes/Artists/Nobody", false), Names_{});
  EXPECT_EQ(listed("Music/iTunes/Playlists", true), Names_{});
  EXPECT_EQ(listed("Music/iTunes/Songs", false), (Names_{"s1", "s2"}));
  EXPECT_EQ(listed("Elsewhere", true), Names_{});

  EXPECT_EQ(listed("Music", false), (Names_{"iTunes", "Downloads", "Playlists"}));
  EXPECT_EQ(listed("Music", true).size(), 1 + 9 + 1 + 4 + 1 + 2u);
  // Folders are read in the order the file system gives.
  auto sorted = [](Names_ names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(listed("Music", true, true)), (Names_{"Rock", "Rock Classics", "a.mp3", "b.mp3", "s1", "s2"}));

  const std::string downloads = "/var/mobile/Library/Downloads";
  EXPECT_EQ(listed(downloads, false), (Names_{"Live"}));
  EXPECT_EQ(sorted(listed(downloads, true)), (Names_{"Live", "Live 2", "a.mp3", "b.mp3"}));
  EXPECT_EQ(sorted(listed(downloads, true, true)), (Names_{"a.mp3", "b.mp3"}));
  EXPECT_EQ(listed(downloads + "/Live", false, true), (Names_{"a.mp3"}));
  EXPECT_EQ(listed(downloads + "/Live/Live 2", false), (Names_{"b.mp3"}));
  EXPECT_EQ(listed(downloads + "/Live/a.mp3", false), Names_{});
  EXPECT_EQ(listed(downloads + "/Li", false), Names_{});

  EXPECT_EQ(sorted(listed("/var/mobile/Media/Playlists", false)), (Names_{"Rock", "Rock Classics"}));
  EXPECT_EQ(listed("/var/mobile/Media/Playlists/Rock Classics", false), (Names_{"Classic"}));
  EXPECT_EQ(listed("/var/mobile/Media/Playlists/Rock", false), (Names_{"Plain"}));
  EXPECT_EQ(listed("/var/mobile/Media/Playlists/Roc", false), Names_{});
}

}  // namespace
