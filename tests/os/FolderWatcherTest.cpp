// The folder watcher over real folders of a device root: what each kind of change
// reports, folders that come and go, bursts, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "os/watch/FolderWatcher.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using os::watch::FolderChanges;
using os::watch::FolderWatcher;
using testing_support::WriteHostFile;

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kMusic = "/var/mobile/Media/iTunes_Control/Music";

class FolderWatcherTest : public testing::Test {
 public:
  std::string Host(const std::string& relative) const { return root.HostPathOf(std::string(kMusic) + relative); }

  // Batches until `done` holds for what came so far, or 10 s pass; the batches counted.
  FolderChanges CollectUntil(FolderWatcher& watcher, const std::function<bool(const FolderChanges&)>& done,
                             int* batches = nullptr) {
    FolderChanges all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(all) && std::chrono::steady_clock::now() < deadline) {
      std::optional<FolderChanges> batch = watcher.Wait(std::chrono::milliseconds(500));
      if (!batch) break;
      if (!batch->empty() && batches) ++*batches;
      all.Merge(*batch);
    }
    return all;
  }

  testing_support::TempDeviceRoot root;
};

struct ChangeCase {
  const char* name;
  std::function<void(FolderWatcherTest&)> prepare;  // before the watcher starts
  std::function<void(FolderWatcherTest&)> change;
  std::vector<std::string> folders;  // relative to the music folder; "" is the folder
  std::vector<std::string> trees;
};

class Changes : public FolderWatcherTest, public testing::WithParamInterface<ChangeCase> {};

std::string Phone(const std::string& relative) { return std::string(kMusic) + relative; }

TEST_P(Changes, AreReportedByFolder) {
  const ChangeCase& c = GetParam();
  c.prepare(*this);
  FolderWatcher watcher({kMusic});
  c.change(*this);
  FolderChanges expected;
  for (const std::string& folder : c.folders) expected.folders.insert(Phone(folder));
  for (const std::string& tree : c.trees) expected.trees.insert(Phone(tree));
  FolderChanges seen = CollectUntil(watcher, [&](const FolderChanges& all) {
    return std::includes(all.folders.begin(), all.folders.end(), expected.folders.begin(), expected.folders.end()) &&
           std::includes(all.trees.begin(), all.trees.end(), expected.trees.begin(), expected.trees.end());
  });
  EXPECT_TRUE(
      std::includes(seen.folders.begin(), seen.folders.end(), expected.folders.begin(), expected.folders.end()));
  EXPECT_TRUE(std::includes(seen.trees.begin(), seen.trees.end(), expected.trees.begin(), expected.trees.end()));
  // Anything more may only lie inside a new tree (its watch may come before or after
  // its own sub-folders appear).
  auto insideExpectedTree = [&](const std::string& path) {
    return expected.trees.contains(path) || expected.folders.contains(path) ||
           std::any_of(expected.trees.begin(), expected.trees.end(),
                       [&](const std::string& tree) { return path.starts_with(tree + "/"); });
  };
  for (const std::string& folder : seen.folders) EXPECT_TRUE(insideExpectedTree(folder)) << folder;
  for (const std::string& tree : seen.trees) EXPECT_TRUE(insideExpectedTree(tree)) << tree;
}

void Nothing(FolderWatcherTest&) {}
void ArtistFolder(FolderWatcherTest& t) { WriteHostFile(t.Host("/Artist/old.mp3"), "x"); }

INSTANTIATE_TEST_SUITE_P(
    Table, Changes,
    testing::Values(
        ChangeCase{
            "FileAdded", ArtistFolder, [](auto& t) { WriteHostFile(t.Host("/Artist/new.mp3"), "x"); }, {"/Artist"}, {}},
        ChangeCase{"FileRewritten",
                   ArtistFolder,
                   [](auto& t) { WriteHostFile(t.Host("/Artist/old.mp3"), "y"); },
                   {"/Artist"},
                   {}},
        ChangeCase{"FileRenamed",
                   ArtistFolder,
                   [](auto& t) { stdfs::rename(t.Host("/Artist/old.mp3"), t.Host("/Artist/renamed.mp3")); },
                   {"/Artist"},
                   {}},
        ChangeCase{
            "FileRemoved", ArtistFolder, [](auto& t) { stdfs::remove(t.Host("/Artist/old.mp3")); }, {"/Artist"}, {}},
        // A new folder is read whole: files may land in it before its watch does.
        ChangeCase{"FolderWithFilesAdded",
                   Nothing,
                   [](auto& t) { WriteHostFile(t.Host("/New/Album/a.mp3"), "x"); },
                   {""},
                   {"/New"}},
        ChangeCase{"FolderMovedIn",
                   [](auto& t) { WriteHostFile(t.root.HostPathOf("/Elsewhere/a.mp3"), "x"); },
                   [](auto& t) { stdfs::rename(t.root.HostPathOf("/Elsewhere"), t.Host("/Moved")); },
                   {""},
                   {"/Moved"}},
        ChangeCase{
            "FolderRemoved", ArtistFolder, [](auto& t) { stdfs::remove_all(t.Host("/Artist")); }, {"", "/Artist"}, {}},
        ChangeCase{"FolderMadeUnreadable",
                   ArtistFolder,
                   [](auto& t) { stdfs::permissions(t.Host("/Artist"), stdfs::perms::none); },
                   {""},
                   {"/Artist"}},
        // Hidden files are reported (the readers pass over them); hidden folders get no watch.
        ChangeCase{"HiddenFolderNotWatched",
                   [](auto& t) { WriteHostFile(t.Host("/.hidden/a.mp3"), "x"); },
                   [](auto& t) {
                     WriteHostFile(t.Host("/.hidden/b.mp3"), "x");
                     WriteHostFile(t.Host("/after.mp3"), "x");
                   },
                   {""},
                   {}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FolderWatcherTest, AFolderMovedAwayIsNoLongerWatchedUnderItsOldName) {
  WriteHostFile(Host("/Away/a.mp3"), "x");
  FolderWatcher watcher({kMusic});
  stdfs::rename(Host("/Away"), root.HostPathOf("/Away"));
  CollectUntil(watcher, [](const FolderChanges& all) { return all.folders.contains(kMusic); });
  WriteHostFile(root.HostPathOf("/Away/b.mp3"), "x");
  WriteHostFile(Host("/marker.mp3"), "x");
  FolderChanges seen = CollectUntil(watcher, [](const FolderChanges& all) { return all.folders.contains(kMusic); });
  EXPECT_EQ(seen.folders, std::set<std::string>{kMusic});
  EXPECT_TRUE(seen.trees.empty());
  EXPECT_EQ(watcher.WatchCount(), 1u);
}

TEST_F(FolderWatcherTest, ASharedFolderThatGoesAwayIsReadAgainWhenItIsBack) {
  testing_support::LogCapture log;
  WriteHostFile(Host("/a.mp3"), "x");
  FolderWatcher watcher({kMusic}, std::chrono::milliseconds(200));
  stdfs::remove_all(Host(""));
  FolderChanges gone = CollectUntil(watcher, [](const FolderChanges& all) { return all.trees.contains(kMusic); });
  EXPECT_TRUE(gone.trees.contains(kMusic));
  EXPECT_TRUE(log.Contains("is gone; it is shared again when it is back"));
  EXPECT_EQ(watcher.WatchCount(), 0u);

  WriteHostFile(Host("/Back/b.mp3"), "x");
  FolderChanges back = CollectUntil(watcher, [](const FolderChanges& all) { return all.trees.contains(kMusic); });
  EXPECT_TRUE(back.trees.contains(kMusic));
  // Watched again: a change now is reported as it happens.
  WriteHostFile(Host("/Back/c.mp3"), "x");
  FolderChanges after =
      CollectUntil(watcher, [](const FolderChanges& all) { return all.folders.contains(Phone("/Back")); });
  EXPECT_TRUE(after.folders.contains(Phone("/Back")));
  EXPECT_EQ(watcher.WatchCount(), 2u);  // the folder and its new sub-folder
}

TEST_F(FolderWatcherTest, ABurstComesInAFewBatches) {
  FolderWatcher watcher({kMusic});
  for (int i = 0; i < 2000; ++i) WriteHostFile(Host("/Copy/" + std::to_string(i) + ".mp3"), "x");
  WriteHostFile(Host("/last.mp3"), "x");
  int batches = 0;
  FolderChanges seen = CollectUntil(
      watcher, [](const FolderChanges& all) { return all.folders.contains(kMusic) && all.trees.size() == 1; },
      &batches);
  EXPECT_EQ(seen.trees, std::set<std::string>{Phone("/Copy")});
  // Each batch closes at most a second after its first event: a copy of a few seconds
  // comes as a handful of reloads, not thousands.
  EXPECT_GE(batches, 1);
  EXPECT_LE(batches, 12);
}

// More events than the kernel queues (a huge copy while a reload runs): they are lost,
// and everything is read again instead.
TEST_F(FolderWatcherTest, LostEventsMeanEverythingIsReadAgain) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limitFile >> limit;
  if (limit <= 0 || limit > 200000) GTEST_SKIP() << "queue limit " << limit;
  testing_support::LogCapture log;
  WriteHostFile(Host("/Flood/first"), "");
  FolderWatcher watcher({kMusic});
  // Nothing reads while these are made: the queue overflows.
  for (long i = 0; i <= limit; ++i) WriteHostFile(Host("/Flood/" + std::to_string(i)), "");
  FolderChanges seen = CollectUntil(watcher, [](const FolderChanges& all) { return all.trees.contains(kMusic); });
  EXPECT_TRUE(seen.trees.contains(kMusic));
  EXPECT_TRUE(log.Contains("too many changes at once; reading the shared folders again"));
  // Watched afresh, the new folder too.
  WriteHostFile(Host("/Flood/after"), "");
  FolderChanges after =
      CollectUntil(watcher, [](const FolderChanges& all) { return all.folders.contains(Phone("/Flood")); });
  EXPECT_TRUE(after.folders.contains(Phone("/Flood")));
}

TEST_F(FolderWatcherTest, StopWakesAWaitAndEveryLaterOne) {
  FolderWatcher watcher({kMusic});
  std::optional<std::optional<FolderChanges>> result;
  std::thread waiter([&] { result = watcher.Wait(std::chrono::seconds(60)); });
  watcher.Stop();
  waiter.join();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_FALSE(watcher.Wait(std::chrono::seconds(60)));
}

TEST(FolderChangesTest, WithinTellsWhetherAFolderIsConcerned) {
  FolderChanges changes;
  changes.folders = {"/m/a/b"};
  changes.trees = {"/d/x"};
  EXPECT_TRUE(changes.Within("/m"));
  EXPECT_TRUE(changes.Within("/m/a/b"));
  EXPECT_FALSE(changes.Within("/m/a/b/c"));
  EXPECT_FALSE(changes.Within("/m/a/bc"));
  EXPECT_TRUE(changes.Within("/d"));
  EXPECT_TRUE(changes.Within("/d/x/y"));  // a tree holds everything below it
  EXPECT_FALSE(changes.Within("/d/xy"));
  EXPECT_FALSE(changes.Within("/p"));
}

}  // namespace
