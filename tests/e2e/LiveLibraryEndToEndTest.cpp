// The real binary keeps its listings current while it runs: songs and photos added,
// renamed and removed show in the next listing, also when the kernel's watch limit is
// reached (then by the periodic rescan).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/music/Mp3Fixtures.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

using testing_support::WriteHostFile;

namespace {

namespace stdfs = std::filesystem;

// Only the fixed start of the log line, so a wait matches whatever the line says is shared.
constexpr const char* kReloaded = "Shared folders changed: sharing ";
const std::string kSongs = "/TiVoConnect?Command=QueryContainer&Container=Music/iTunes/Songs";
const std::string kTrip = "/TiVoConnect?Command=QueryContainer&Container=Photos/Trip";
// The roll's pictures lie in folders of their own below it (DCIM/101APPLE), so this query recurses
// where the Trip one need not.
const std::string kCamera = "/TiVoConnect?Command=QueryContainer&Container=Photos/Camera%20Roll&Recurse=Yes";

// The photo IDs of an album listing, in order.
std::vector<int> PhotoIds(const std::string& listing) {
  std::vector<int> ids;
  // Matches photo links only: "<Url>Photos/Trip/7</Url>" gives 7, with or without the leading
  // slash, while links that start with "/TiVoConnect" do not match.
  std::regex url("<Url>/?Photos/Trip/(-?[0-9]+)</Url>");
  for (std::sregex_iterator it(listing.begin(), listing.end(), url), end; it != end; ++it)
    ids.push_back(std::stoi((*it)[1]));
  return ids;
}

// One photo and one song are on the device root before any process starts; each test then runs its
// own server on it and changes the files underneath.
class LiveLibraryEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    port = discovery_test::FreePort(SOCK_STREAM);
    // The two container names are the first path part in kSongs, kTrip, kCamera and the pattern in
    // PhotoIds; a change here has to be made there too.
    nlohmann::json prefs = {{"Name", "Live"},
                            {"Network.Broadcast", "127.255.255.255"},
                            {"Network.Port", std::to_string(port)},
                            {"Photos.Container", "Photos"},
                            {"Music.Container", "Music"}};
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json"), prefs.dump());
    photo_fixtures::WritePicture(root.HostPathOf("/var/mobile/Media/Photos/Trip/beach.jpg"), 64, 48,
                                 photo_fixtures::kBlue);
    WriteHostFile(Music("/F00/harbour.mp3"), mp3_fixtures::TaggedMp3("Harbour Song", "The Gulls", "Seaside"));
  }

  // `relative` starts with a slash, or is empty for the music folder itself.
  std::string Music(const std::string& relative) const {
    return root.HostPathOf("/var/mobile/Media/iTunes_Control/Music" + relative);
  }
  std::string Get(const std::string& target) {
    return testing_support::HttpGet(port, target, "tsn: 652-0001-TEST\r\n");
  }
  // Makes `change`, then waits for reloads until the listing of `target` satisfies
  // `shows`; the listing last seen.
  std::string AfterChange(testing_support::TervaneProcess& tervane, const std::function<void()>& change,
                          const std::string& target, const std::function<bool(const std::string&)>& shows,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Taken before the change, so a reload logged while `change` is still running counts.
    size_t mark = tervane.LogSize();
    change();
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string listing;
    // One change can cause several reloads, a new folder first and then the file in it, and an
    // early one may still show the old state. Each pass therefore waits for one more reload and
    // asks again. The deadline is checked between waits only: with a limit of 20 s, a reload at
    // second 19 that does not satisfy `shows` can be followed by a wait until second 39.
    while (std::chrono::steady_clock::now() < deadline) {
      if (!tervane.WaitForLogAfter(mark, kReloaded, limit)) break;
      // Moved on before the listing is fetched: a reload logged during the fetch then ends the
      // next wait at once, and one logged just before this line is already in the listing fetched
      // below.
      mark = tervane.LogSize();
      listing = Get(target);
      if (shows(listing)) return listing;
    }
    // Not fatal: the caller gets the last listing, empty if no reload came, and has to check sizes
    // before it indexes into it.
    ADD_FAILURE() << "the listing of " << target << " did not follow:\n" << listing << "\n" << tervane.Log();
    return listing;
  }
  std::vector<std::string> Args() {
    return {"--root", root.host(), "--start", "--no-screen", "--log-stderr", "--log-level", "debug"};
  }

  // Outlasts the server processes, which are locals of the test bodies.
  testing_support::TempDeviceRoot root;
  uint16_t port = 0;
};

bool Has(const std::string& listing, const std::string& text) { return listing.find(text) != std::string::npos; }

TEST_F(LiveLibraryEndToEnd, SongsAddedRenamedAndRemovedAreListed) {
  testing_support::TervaneProcess tervane(TERVANE_BINARY, Args());
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();

  // F01 does not exist yet, so the server has to notice a new folder and the song inside it, not
  // just a new file in a folder it knows.
  auto added = [&] {
    WriteHostFile(Music("/F01/arrival.mp3"), mp3_fixtures::TaggedMp3("Arrival", "New Band", "Debut"));
  };
  std::string songs = AfterChange(tervane, added, kSongs, [](const std::string& l) { return Has(l, "Arrival"); });
  EXPECT_TRUE(Has(songs, "F01/arrival.mp3"));
  EXPECT_TRUE(Has(songs, "Harbour Song"));
  EXPECT_TRUE(Has(Get("/TiVoConnect?Command=QueryContainer&Container=Music/iTunes/Artists"), "New Band"));
  // The counts show that only the new file was parsed: harbour.mp3 was known since the start, so 1
  // of the 2 tracks is read.
  EXPECT_TRUE(tervane.Log().find("Music library: 2 tracks, 1 read from their tags, 0 gone") != std::string::npos)
      << tervane.Log();

  // The folder is renamed and the song file itself left untouched; only its path tells that
  // something changed.
  auto renamed = [&] { stdfs::rename(Music("/F01"), Music("/Renamed")); };
  songs = AfterChange(tervane, renamed, kSongs, [](const std::string& l) { return Has(l, "Renamed/arrival.mp3"); });
  EXPECT_FALSE(Has(songs, "F01/arrival.mp3"));

  auto removed = [&] { stdfs::remove(Music("/Renamed/arrival.mp3")); };
  songs = AfterChange(tervane, removed, kSongs, [](const std::string& l) { return !Has(l, "Arrival"); });
  // The condition above only asks that a title be absent, which an empty or failed reply would
  // meet as well; the song that stayed proves this is a real listing.
  EXPECT_TRUE(Has(songs, "Harbour Song"));
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// A shared folder that is not there at launch (a disk mounted later) is said in the log;
// the other folders are shared meanwhile, and it is shared once it appears.
TEST_F(LiveLibraryEndToEnd, AFolderMissingAtLaunchIsSharedOnceItAppears) {
  const std::string disk = root.host() + "/usb";
  std::vector<std::string> args = Args();
  args.insert(args.end(), {"--music", disk + "/Music"});
  testing_support::TervaneProcess tervane(TERVANE_BINARY, args);
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  EXPECT_TRUE(
      Has(tervane.Log(),
          "Cannot read " + disk + "/Music (the music library): it does not exist (yet: it is shared once it appears)"))
      << tervane.Log();
  EXPECT_TRUE(Has(Get(kTrip), "<Title>beach</Title>"));

  auto mounted = [&] {
    WriteHostFile(disk + "/Music/Band/late.mp3", mp3_fixtures::TaggedMp3("Late Song", "Band", "Later"));
  };
  AfterChange(
      tervane, mounted, kSongs, [](const std::string& l) { return Has(l, "Late Song"); }, std::chrono::seconds(40));
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// A folder its user may not enter, as a service's own user meets a home folder: the log
// says so and how to mend it, and once it is mended the folder is shared. The process runs
// as "nobody" (this test runs as root, which may read anything).
TEST_F(LiveLibraryEndToEnd, AFolderItsUserMayNotReadIsSaidAndSharedOnceMended) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string home = root.host() + "/home/ann";
  WriteHostFile(home + "/Music/Band/own.mp3", mp3_fixtures::TaggedMp3("Own Song", "Band", "Home"));
  stdfs::permissions(home, stdfs::perms::owner_all);
  for (const auto& entry : stdfs::recursive_directory_iterator(root.host() + "/var"))
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chown(root.host().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::vector<std::string> args = {"--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                                   TERVANE_BINARY};
  for (const std::string& arg : Args()) args.push_back(arg);
  args.insert(args.end(), {"--music", home + "/Music"});
  testing_support::TervaneProcess tervane("/usr/bin/setpriv", args);
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  EXPECT_TRUE(Has(tervane.Log(), "Cannot read " + home +
                                     "/Music (the music library): permission denied: Tervane runs as user nobody, "
                                     "which needs to read it and to enter every folder above it"))
      << tervane.Log();

  auto mended = [&] { stdfs::permissions(home, stdfs::perms::others_exec, stdfs::perm_options::add); };
  AfterChange(
      tervane, mended, kSongs, [](const std::string& l) { return Has(l, "Own Song"); }, std::chrono::seconds(40));
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

TEST_F(LiveLibraryEndToEnd, PhotosAddedRenamedAndRemovedKeepTheirIds) {
  testing_support::TervaneProcess tervane(TERVANE_BINARY, Args());
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  std::vector<int> before = PhotoIds(Get(kTrip));
  ASSERT_EQ(before.size(), 1u);
  const std::string trip = root.HostPathOf("/var/mobile/Media/Photos/Trip");

  auto added = [&] { photo_fixtures::WritePicture(trip + "/dunes.jpg", 64, 48, photo_fixtures::kRed); };
  // beach, dunes and zebra sort the same by name and by age, so the newer photo is at index 1 in
  // either order.
  std::vector<int> ids =
      PhotoIds(AfterChange(tervane, added, kTrip, [](const std::string& l) { return PhotoIds(l).size() == 2; }));
  // Fatal, because AfterChange goes on after a failure and ids[1] below needs two elements.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], before[0]);  // beach.jpg keeps its ID
  const int dunes = ids[1];
  EXPECT_GT(dunes, before[0]);

  // A renamed photo is a new photo: a new ID, never one used before.
  auto renamed = [&] { stdfs::rename(trip + "/dunes.jpg", trip + "/zebra.jpg"); };
  // Two photos are listed before the rename as well, so the size alone would accept the old
  // listing; the second ID has to differ too. The size is tested first to keep the index in range.
  ids = PhotoIds(AfterChange(tervane, renamed, kTrip,
                             [&](const std::string& l) { return PhotoIds(l).size() == 2 && PhotoIds(l)[1] != dunes; }));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], before[0]);
  EXPECT_GT(ids[1], dunes);

  auto removed = [&] { stdfs::remove(trip + "/zebra.jpg"); };
  ids = PhotoIds(AfterChange(tervane, removed, kTrip, [](const std::string& l) { return PhotoIds(l).size() == 1; }));
  EXPECT_EQ(ids, before);

  // SetUp puts nothing under DCIM, so this picture arrives together with all the folders above it.
  auto camera = [&] {
    photo_fixtures::WritePicture(root.HostPathOf("/var/mobile/Media/DCIM/101APPLE/IMG_0002.JPG"), 64, 48,
                                 photo_fixtures::kGreen);
  };
  AfterChange(tervane, camera, kCamera, [](const std::string& l) { return Has(l, "101APPLE/IMG_0002.JPG"); });
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// A shared folder that goes away (deleted, unmounted) leaves the server answering, and
// what it holds is shared again once it is back.
TEST_F(LiveLibraryEndToEnd, AFolderThatGoesAwayIsSharedAgainWhenItIsBack) {
  testing_support::TervaneProcess tervane(TERVANE_BINARY, Args());
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  // The empty path names the music folder itself, so everything below it goes as well.
  auto gone = [&] { stdfs::remove_all(Music("")); };
  AfterChange(tervane, gone, kSongs, [](const std::string& l) { return !Has(l, "Harbour Song"); });
  EXPECT_TRUE(tervane.WaitForLog("is gone; it is shared again when it is back")) << tervane.Log();
  // The container stays in the root listing while its folder is missing.
  EXPECT_TRUE(Has(Get("/TiVoConnect?Command=QueryContainer&Container=%2F"), "<Title>Music</Title>"));

  // Writing the song creates the music folder anew; it holds only this song, under another folder
  // name than before.
  auto back = [&] { WriteHostFile(Music("/F02/return.mp3"), mp3_fixtures::TaggedMp3("Return", "", "")); };
  AfterChange(
      tervane, back, kSongs, [](const std::string& l) { return Has(l, "Return"); }, std::chrono::seconds(40));
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// A restart lists the songs the last run knew at once, then checks the files: a song
// added and one whose tags changed while the program was stopped are listed after it.
TEST_F(LiveLibraryEndToEnd, SongsChangedWhileStoppedAreFoundAfterTheStart) {
  // Written before the first run, so that run knows two songs: this one and the one from SetUp.
  WriteHostFile(Music("/F00/tide.mp3"), mp3_fixtures::TaggedMp3("Tide Song", "The Gulls", "Seaside"));
  {
    // The inner scope ends the first process before the files are changed, so no running server
    // can see the changes.
    testing_support::TervaneProcess first(TERVANE_BINARY, Args());
    ASSERT_TRUE(first.WaitForLog("Music library: 2 tracks, 2 read from their tags")) << first.Log();
    ASSERT_TRUE(first.WaitForLog("Accepting clients on TCP port")) << first.Log();
    EXPECT_EQ(first.EndWith(SIGTERM), 0);
  }
  WriteHostFile(Music("/F02/later.mp3"), mp3_fixtures::TaggedMp3("Later Song", "Night Owls", "Dusk"));
  WriteHostFile(Music("/F00/tide.mp3"), mp3_fixtures::TaggedMp3("Tide Song Remastered", "The Gulls", "Seaside"));
  // Five seconds ahead, so the modification time surely differs from the one the first run saw,
  // even if both writes fall within one tick of the file system's clock.
  stdfs::last_write_time(Music("/F00/tide.mp3"), stdfs::file_time_type::clock::now() + std::chrono::seconds(5));

  testing_support::TervaneProcess second(TERVANE_BINARY, Args());
  // Still 2, though three files are on disk by now: this count comes from what the first run
  // stored, before the folders are looked at.
  ASSERT_TRUE(second.WaitForLog("Music library: 2 tracks as the last run left them")) << second.Log();
  ASSERT_TRUE(second.WaitForLog(kReloaded)) << second.Log();
  const std::string songs = Get(kSongs);
  EXPECT_TRUE(Has(songs, "Later Song")) << songs;
  EXPECT_TRUE(Has(songs, "Tide Song Remastered")) << songs;
  EXPECT_TRUE(Has(songs, "Harbour Song")) << songs;
  // Of the 3 tracks, the new one and the rewritten one are read; Harbour Song is unchanged and
  // keeps its stored entry.
  EXPECT_TRUE(Has(second.Log(), "Music library: 3 tracks, 2 read from their tags, 0 gone")) << second.Log();
  EXPECT_EQ(second.EndWith(SIGTERM), 0);
}

// With a kernel limit of three watches (lowered in a user namespace of the test's own),
// the folders beyond it are still read again, by the periodic rescan.
TEST_F(LiveLibraryEndToEnd, BeyondTheWatchLimitTheRescanFindsChanges) {
  // unshare makes the test root in a namespace of its own, which allows it to write the limit
  // there. `sh -c` takes the argument after the script as $0 and the rest as $@, so the exec
  // starts the server with Args(). As exec replaces the shell, the process that gets SIGTERM at
  // the end is the server itself.
  std::vector<std::string> args = {
      "--user",      "--map-root-user", "sh", "-c", "echo 3 > /proc/sys/user/max_inotify_watches && exec \"$0\" \"$@\"",
      TERVANE_BINARY};
  for (const std::string& arg : Args()) args.push_back(arg);
  testing_support::TervaneProcess tervane("/usr/bin/unshare", args);
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  EXPECT_TRUE(tervane.WaitForLog("limit of")) << tervane.Log();
  const std::string log = tervane.Log();
  EXPECT_NE(log.find("raise the limit, for example: sysctl fs.inotify.max_user_watches="), std::string::npos) << log;
  auto added = [&] { WriteHostFile(Music("/F00/late.mp3"), mp3_fixtures::TaggedMp3("Late Arrival", "", "")); };
  // Longer than the default limit, since the change may have to wait for the next rescan.
  AfterChange(
      tervane, added, kSongs, [](const std::string& l) { return Has(l, "Late Arrival"); }, std::chrono::seconds(40));
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

}  // namespace
