// The music library over the library folder: tracks, their tags, and the tag cache.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library/music/FolderMusicLibrary.h"
#include "os/fs/fs.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using library::FolderMusicLibrary;
using library::MLQuery;
using library::MLTrack;
using mp3_fixtures::TaggedMp3;

namespace {

class FolderMusicLibraryTest : public testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) {
    testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/" + relative), bytes);
  }
  std::vector<MLTrack> Tracks(FolderMusicLibrary& library) {
    MLQuery query = library.MakeQuery();
    std::vector<MLTrack> tracks;
    for (size_t i = 0; i < query.size(); ++i) tracks.push_back(*query.TrackAt(i));
    EXPECT_EQ(query.TrackAt(query.size()), nullptr);
    return tracks;
  }
  std::string CacheHostPath() const {
    return root.HostPathOf("/var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
  }

  testing_support::TempDeviceRoot root;
};

TEST_F(FolderMusicLibraryTest, TracksInByteOrderWithTheirTags) {
  Put("F01/b.mp3", TaggedMp3("Bee", "Artist B", "Album B"));
  Put("F00/Z.m4a", TaggedMp3("", "", ""));  // an MP3 by another name: FFmpeg plays it
  Put("F00/fake.m4a", "not really audio");
  Put("F01/a.MP3", TaggedMp3("", "Artist A", ""));
  Put("F01/notes.txt", "text");
  Put("F01/.hidden.mp3", TaggedMp3("Hidden", "", ""));
  Put(".Trash/x.mp3", TaggedMp3("Trashed", "", ""));
  Put("F01 b/c.mp3", TaggedMp3("Sea", "", ""));

  FolderMusicLibrary library;
  testing_support::LogCapture log;
  std::vector<MLTrack> tracks = Tracks(library);
  // What cannot be played is left out, and counted nowhere.
  EXPECT_TRUE(
      log.Contains("Not listed: /var/mobile/Media//iTunes_Control/Music/F00/fake.m4a: no audio in it can be decoded"));
  EXPECT_EQ(library.LastScan().tracks, 4u);
  ASSERT_EQ(tracks.size(), 4u);
  // Byte order of the relative paths: "F00/", "F01 b/" (space) before "F01/", "A" before "b".
  EXPECT_EQ(tracks[0].path, "/var/mobile/Media//iTunes_Control/Music/F00/Z.m4a");
  EXPECT_EQ(tracks[1].path, "/var/mobile/Media//iTunes_Control/Music/F01 b/c.mp3");
  EXPECT_EQ(tracks[2].path, "/var/mobile/Media//iTunes_Control/Music/F01/a.MP3");
  EXPECT_EQ(tracks[3].path, "/var/mobile/Media//iTunes_Control/Music/F01/b.mp3");

  // Untitled files are titled by their file name; absent tags stay absent.
  EXPECT_EQ(tracks[0].title, "Z");
  EXPECT_EQ(tracks[0].artist, std::nullopt);
  EXPECT_NEAR(tracks[0].durationInMS, 1045, 100);
  EXPECT_EQ(tracks[2].title, "a");
  EXPECT_EQ(tracks[2].artist, "Artist A");
  EXPECT_EQ(tracks[2].album, std::nullopt);
  EXPECT_EQ(tracks[3].title, "Bee");
  EXPECT_EQ(tracks[3].artist, "Artist B");
  EXPECT_EQ(tracks[3].album, "Album B");
  // 40 frames of 1152 samples at 44.1 kHz: about 1045 ms.
  EXPECT_GT(tracks[3].durationInMS, 950);
  EXPECT_LT(tracks[3].durationInMS, 1150);

  // The next start's cache remembers the file left out: not listed, not read, not told
  // again while it stays as it is.
  FolderMusicLibrary restarted;
  testing_support::LogCapture again;
  std::optional<MLQuery> cached = restarted.CachedQuery();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 4u);
  EXPECT_EQ(restarted.LastScan().tracks, 4u);
  EXPECT_EQ(Tracks(restarted).size(), 4u);
  EXPECT_EQ(restarted.LastScan().tagsRead, 0u);
  EXPECT_FALSE(again.Contains("Not listed"));
}

// A library large enough that several threads walk its folders and read its tags:
// every file is found once, with its own tags, at any depth, and the cache holds them
// all for the next start.
TEST_F(FolderMusicLibraryTest, ManyFoldersReadAtOnceKeepEachFilesTags) {
  std::vector<std::string> expected;
  for (int folder = 0; folder < 24; ++folder) {
    for (int file = 0; file < 6; ++file) {
      const std::string name =
          "F" + std::to_string(100 + folder) + (file % 2 ? "/deeper/" : "/") + "t" + std::to_string(file) + ".mp3";
      Put(name, TaggedMp3("Title " + name, "Artist " + std::to_string(folder), "Album " + std::to_string(file)));
      expected.push_back(name);
    }
  }
  Put("top.mp3", TaggedMp3("Title top.mp3", "Artist top", "Album top"));
  expected.push_back("top.mp3");
  std::sort(expected.begin(), expected.end());

  FolderMusicLibrary library;
  for (int run = 0; run < 2; ++run) {
    std::vector<MLTrack> tracks = Tracks(library);
    ASSERT_EQ(tracks.size(), expected.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].path, "/var/mobile/Media//iTunes_Control/Music/" + expected[i]);
      EXPECT_EQ(tracks[i].title, "Title " + expected[i]);
    }
    EXPECT_EQ(library.LastScan().tagsRead, run == 0 ? expected.size() : 0u);
  }
}

// Reading a file's tags opens it only for reading: a close after writing would tell the
// folder watcher the file changed, and a first scan of 100,000 files would flood it.
TEST_F(FolderMusicLibraryTest, ReadingTagsLeavesNoTraceOfAWrite) {
  Put("F00/one.mp3", TaggedMp3("One", "A", "X"));
  const std::string folder = root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00");
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, folder.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);

  std::optional<library::MLTrack> track =
      library::ReadAudioFileTags("/var/mobile/Media/iTunes_Control/Music/F00/one.mp3");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->title, "One");

  // The events of a close are queued when it happens, before the read returns.
  uint32_t seen = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(inotify, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      seen |= event->mask;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(inotify);
  EXPECT_TRUE(seen & IN_CLOSE_NOWRITE);
  EXPECT_FALSE(seen & IN_CLOSE_WRITE);
}

TEST_F(FolderMusicLibraryTest, CacheSparesUnchangedFilesAndDropsVanishedOnes) {
  Put("F00/one.mp3", TaggedMp3("One", "A", "X"));
  Put("F00/two.mp3", TaggedMp3("Two", "B", "Y"));
  Put("F00/three.mp3", TaggedMp3("Three", "C", "Z"));
  {
    FolderMusicLibrary library;
    Tracks(library);
    EXPECT_EQ(library.LastScan().tagsRead, 3u);
  }
  // A new library object stands for a restart: it reads no tags, and gives the same tracks.
  FolderMusicLibrary restarted;
  std::vector<MLTrack> again = Tracks(restarted);
  EXPECT_EQ(restarted.LastScan().tagsRead, 0u);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].title, "One");
  EXPECT_EQ(again[0].artist, "A");
  EXPECT_EQ(again[0].album, "X");
  EXPECT_GT(again[0].durationInMS, 0);

  // A changed file is read again, a removed one dropped from the cache.
  Put("F00/two.mp3", TaggedMp3("Two v2", "B", "Y"));
  std::filesystem::remove(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00/three.mp3"));
  std::vector<MLTrack> changed = Tracks(restarted);
  EXPECT_EQ(restarted.LastScan().tagsRead, 1u);
  EXPECT_EQ(restarted.LastScan().dropped, 1u);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].title, "Two v2");

  // Putting the removed file back reads it again: its row was really dropped.
  Put("F00/three.mp3", TaggedMp3("Three", "C", "Z"));
  Tracks(restarted);
  EXPECT_EQ(restarted.LastScan().tagsRead, 1u);
  EXPECT_EQ(restarted.LastScan().dropped, 0u);
}

TEST_F(FolderMusicLibraryTest, SameSizeRewriteIsSeenByItsTime) {
  Put("F00/t.mp3", TaggedMp3("Aaaa", "", ""));
  FolderMusicLibrary library;
  Tracks(library);
  Put("F00/t.mp3", TaggedMp3("Bbbb", "", ""));
  std::filesystem::last_write_time(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00/t.mp3"),
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  std::vector<MLTrack> tracks = Tracks(library);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].title, "Bbbb");
}

TEST_F(FolderMusicLibraryTest, UnreadableCacheIsRebuilt) {
  Put("F00/one.mp3", TaggedMp3("One", "", ""));
  testing_support::WriteHostFile(CacheHostPath(), std::string(4096, 'g'));
  testing_support::LogCapture log;
  FolderMusicLibrary library;
  std::vector<MLTrack> tracks = Tracks(library);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].title, "One");
  EXPECT_TRUE(log.Contains("unreadable; rebuilding it"));
  Tracks(library);
  EXPECT_EQ(library.LastScan().tagsRead, 0u);
}

TEST_F(FolderMusicLibraryTest, MountedFolderAndLinkLoops) {
  std::string host = root.host() + "/elsewhere";
  testing_support::WriteHostFile(host + "/d/song.mp3", TaggedMp3("Mounted", "", ""));
  // A link back to the folder itself must not make the walk endless.
  std::filesystem::create_directory_symlink(host, host + "/d/loop");
  os::fs::Mount(os::fs::kMusicLibraryFolder, host);
  FolderMusicLibrary library;
  std::vector<MLTrack> tracks = Tracks(library);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].path, "/var/mobile/Media//iTunes_Control/Music/d/song.mp3");
  EXPECT_EQ(tracks[0].title, "Mounted");
}

// A shared folder swapped for a link to a folder outside while the library is watched:
// the update finds what a whole walk finds, nothing behind the link.
TEST_F(FolderMusicLibraryTest, AnUpdateDoesNotFollowAFolderSwappedForALink) {
  const std::string music = "/var/mobile/Media/iTunes_Control/Music";
  Put("Sub/inside.mp3", TaggedMp3("Inside", "A", "X"));
  Put("top.mp3", TaggedMp3("Top", "A", "X"));
  const std::string outside = root.HostPathOf("/var/mobile/Library/Preferences/Private");
  testing_support::WriteHostFile(outside + "/secret.mp3", TaggedMp3("Secret", "S", "S"));
  FolderMusicLibrary library;
  ASSERT_EQ(Tracks(library).size(), 2u);

  std::filesystem::remove_all(root.HostPathOf(music + "/Sub"));
  std::filesystem::create_directory_symlink(outside, root.HostPathOf(music + "/Sub"));
  os::watch::FolderChanges changes;
  changes.folders = {music, music + "/Sub"};
  changes.trees = {music + "/Sub"};
  MLQuery updated = library.UpdateQuery(changes);
  std::vector<std::string> titles;
  for (size_t i = 0; i < updated.size(); ++i) titles.push_back(updated.TrackAt(i)->title.str());
  EXPECT_EQ(titles, std::vector<std::string>{"Top"});
  FolderMusicLibrary whole;
  EXPECT_EQ(Tracks(whole).size(), 1u);
}

// An update reads only the folders it is told of, and ends where a whole walk would.
TEST_F(FolderMusicLibraryTest, AnUpdateReadsOnlyWhatChanged) {
  const std::string music = "/var/mobile/Media/iTunes_Control/Music";
  Put("A/one.mp3", TaggedMp3("One", "A", "X"));
  Put("B/two.mp3", TaggedMp3("Two", "B", "Y"));
  Put("C/three.mp3", TaggedMp3("Three", "C", "Z"));
  Put("C/Deep/four.mp3", TaggedMp3("Four", "C", "Z"));
  FolderMusicLibrary library;
  Tracks(library);

  Put("A/new.mp3", TaggedMp3("New", "A", "X"));
  std::filesystem::rename(root.HostPathOf(music + "/B/two.mp3"), root.HostPathOf(music + "/B/renamed.mp3"));
  std::filesystem::remove_all(root.HostPathOf(music + "/C"));
  Put("D/E/five.mp3", TaggedMp3("Five", "D", "W"));
  // Changed, but not told of: an update does not look there.
  Put("A2/untold.mp3", TaggedMp3("Untold", "", ""));
  os::watch::FolderChanges changes;
  changes.folders = {music + "/A", music + "/B", music, "/var/mobile/Media/DCIM"};
  changes.trees = {music + "/D", "/var/mobile/Library/Downloads"};
  MLQuery updated = library.UpdateQuery(changes);
  EXPECT_EQ(library.LastScan().tagsRead, 3u);  // new.mp3, renamed.mp3, five.mp3
  EXPECT_EQ(library.LastScan().dropped, 3u);   // two.mp3, three.mp3, four.mp3
  std::vector<std::string> titles;
  for (size_t i = 0; i < updated.size(); ++i) titles.push_back(updated.TrackAt(i)->title.str());
  EXPECT_EQ(titles, (std::vector<std::string>{"New", "One", "Two", "Five"}));

  // The whole library told of: the untold file is found, nothing else is read again; a
  // restart then finds the cache as the updates left it.
  changes = {};
  changes.trees = {"/var/mobile/Media"};
  EXPECT_EQ(library.UpdateQuery(changes).size(), 5u);
  EXPECT_EQ(library.LastScan().tagsRead, 1u);
  FolderMusicLibrary restarted;
  EXPECT_EQ(Tracks(restarted).size(), 5u);
  EXPECT_EQ(restarted.LastScan().tagsRead, 0u);
  EXPECT_EQ(restarted.LastScan().dropped, 0u);
}

TEST_F(FolderMusicLibraryTest, MissingFolderGivesNoTracks) {
  std::filesystem::remove_all(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music"));
  testing_support::LogCapture log;
  FolderMusicLibrary library;
  EXPECT_TRUE(Tracks(library).empty());
  EXPECT_TRUE(log.Contains("Music library: unable to read"));
}

}  // namespace

namespace {

// Names that recur are held once, whether read from the files or from the cache, and a
// path is the same text in every query: the memory of a large library depends on it.
TEST_F(FolderMusicLibraryTest, RecurringNamesAndPathsAreHeldOnce) {
  Put("A/one.mp3", TaggedMp3("One", "Band", "Record"));
  Put("A/two.mp3", TaggedMp3("Two", "Band", "Record"));
  Put("B/three.mp3", TaggedMp3("Three", "Band", "Other"));
  auto expectShared = [](const std::vector<MLTrack>& tracks) {
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].artist.c_str(), tracks[1].artist.c_str());
    EXPECT_EQ(tracks[0].artist.c_str(), tracks[2].artist.c_str());
    EXPECT_EQ(tracks[0].album.c_str(), tracks[1].album.c_str());
    EXPECT_EQ(tracks[2].album, "Other");
  };
  {
    FolderMusicLibrary library;
    std::vector<MLTrack> read = Tracks(library);
    EXPECT_EQ(library.LastScan().tagsRead, 3u);
    expectShared(read);
    // A file read again after a change still shares the names of the others.
    Put("B/three.mp3", TaggedMp3("Three", "Band", "Record"));
    os::watch::FolderChanges changes;
    changes.folders = {"/var/mobile/Media/iTunes_Control/Music/B"};
    MLQuery updated = library.UpdateQuery(changes);
    ASSERT_EQ(updated.size(), 3u);
    EXPECT_EQ(library.LastScan().tagsRead, 1u);
    EXPECT_EQ(updated.TrackAt(2)->album.c_str(), updated.TrackAt(0)->album.c_str());
    EXPECT_EQ(updated.TrackAt(0)->path.c_str(), read[0].path.c_str());
  }
  FolderMusicLibrary restarted;
  std::vector<MLTrack> cached = Tracks(restarted);
  EXPECT_EQ(restarted.LastScan().tagsRead, 0u);
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(cached[0].album.c_str(), cached[2].album.c_str());
  EXPECT_EQ(cached[0].artist.c_str(), cached[2].artist.c_str());
}

// After a restart the cache gives the tracks the last run left, without a walk; the
// first update walks the whole folder and finds what changed meanwhile. A walk that
// finds nothing new says its tracks are the last query's.
TEST_F(FolderMusicLibraryTest, ARestartGivesTheCachedTracksUntilTheFirstUpdate) {
  Put("A/one.mp3", TaggedMp3("One", "Band", "Record"));
  Put("A/two.mp3", TaggedMp3("Two", "Band", "Record"));
  {
    FolderMusicLibrary library;
    EXPECT_FALSE(library.CachedQuery().has_value());  // nothing cached yet
    EXPECT_EQ(Tracks(library).size(), 2u);
    EXPECT_FALSE(library.NeedsCheck());
    EXPECT_FALSE(library.CachedQuery().has_value());  // walked already
  }
  // Changed while no library ran.
  std::filesystem::remove(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/A/one.mp3"));
  Put("B/three.mp3", TaggedMp3("Three", "Band", "Record"));

  FolderMusicLibrary restarted;
  std::optional<MLQuery> cached = restarted.CachedQuery();
  ASSERT_TRUE(cached.has_value());
  ASSERT_EQ(cached->size(), 2u);
  EXPECT_EQ(cached->TrackAt(0)->title, "One");
  EXPECT_EQ(restarted.LastScan().examined, 0u);
  EXPECT_TRUE(restarted.NeedsCheck());

  // Told of one folder only, the first update still walks the whole folder.
  os::watch::FolderChanges changes;
  changes.folders = {"/var/mobile/Media/iTunes_Control/Music/A"};
  MLQuery checked = restarted.UpdateQuery(changes);
  EXPECT_FALSE(checked.sameAsLast());
  EXPECT_FALSE(restarted.NeedsCheck());
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked.TrackAt(0)->title, "Two");
  EXPECT_EQ(checked.TrackAt(1)->title, "Three");
  EXPECT_EQ(restarted.LastScan().tagsRead, 1u);
  EXPECT_EQ(restarted.LastScan().dropped, 1u);

  changes.folders = {"/var/mobile/Media/iTunes_Control/Music/B"};
  EXPECT_TRUE(restarted.UpdateQuery(changes).sameAsLast());
  Put("B/four.mp3", TaggedMp3("Four", "", ""));
  EXPECT_FALSE(restarted.UpdateQuery(changes).sameAsLast());
}

}  // namespace
