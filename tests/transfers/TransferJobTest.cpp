// One recording brought home from the fake TiVo into a Transfers folder: every byte under
// its own name with its details beside it, and each way a transfer ends without a
// recording: refused before it starts, a dropped connection, a busy TiVo, a stop, a disk
// that fills.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/DeviceRoot.h"
#include "tests/support/FakeTivo.h"
#include "tests/support/TivoRecordings.h"
#include "transfers/MetadataText.h"
#include "transfers/TransferJob.h"
#include "transfers/TransferNames.h"

namespace {

constexpr const char* kMak = "5555512345";
constexpr int kBytes = 700000;
const std::string kFolder = "/var/mobile/Media/Transfers";

// The first recording of the fake TiVo's list.
Recording FirstRecording(const testing_support::FakeTivo& tivo, TivoAccess& access) {
  access = {"127.0.0.1", kMak, std::nullopt, std::stoi(tivo.httpsPort())};
  NowPlayingRead read = NowPlayingList::Read(access);
  EXPECT_EQ(read.error, "");
  access.pinnedKey = read.serverKey;
  return read.recordings.empty() ? Recording() : read.recordings.front();
}

// The names in the Transfers folder.
std::vector<std::string> Listed(os::fs::FileSystem& files) {
  std::vector<std::string> names;
  for (const auto& entry : files.ListDirectory(kFolder).value_or(std::vector<os::fs::DirectoryEntry>()))
    names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TransferJobTest, ARecordingComesHomeWholeUnderItsNameWithItsDetailsAndNeverOverAnother) {
  testing_support::TempDeviceRoot root;
  os::fs::FileSystem& files = os::fs::Process();
  testing_support::FakeTivo tivo(kMak, 2, kBytes);
  TivoAccess access;
  const Recording recording = FirstRecording(tivo, access);
  std::atomic<bool> stop{false};
  uint64_t lastTold = 0;
  for (const char* expected : {"Show 0 - Part 0.TiVo", "Show 0 - Part 0 (2).TiVo"}) {
    TransferOutcome outcome = TransferJob::Run(
        recording, access, TransferFormat::kTivo, kFolder, files,
        [&](const TransferProgress& p) { lastTold = p.bytes; }, stop);
    ASSERT_TRUE(outcome.done) << outcome.error;
    EXPECT_EQ(outcome.path, kFolder + "/" + expected);
    std::optional<std::string> bytes = files.ReadFile(outcome.path, 1 << 24);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), static_cast<size_t>(kBytes));
    bool inOrder = true;
    for (size_t i = 0; i < bytes->size(); ++i) inOrder = inOrder && static_cast<uint8_t>((*bytes)[i]) == (i & 0xFF);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(files.ReadFile(outcome.path + ".txt", 1 << 16), MetadataText(recording));
    EXPECT_EQ(lastTold, static_cast<uint64_t>(kBytes));
  }
  EXPECT_EQ(Listed(files), (std::vector<std::string>{"Show 0 - Part 0 (2).TiVo", "Show 0 - Part 0 (2).TiVo.txt",
                                                     "Show 0 - Part 0.TiVo", "Show 0 - Part 0.TiVo.txt"}));
}

TEST(TransferJobTest, ATransferThatDoesNotFinishLeavesNothingThatCouldPassForARecording) {
  testing_support::TempDeviceRoot root;
  os::fs::FileSystem& files = os::fs::Process();
  struct Case {
    const char* name;
    std::vector<std::string> tivoOptions;
    bool stopAtOnce;
    const char* error;
  };
  const Case cases[] = {
      {"the connection dropped mid-way", {"--drop-after", "300000"}, false, "it ended the transfer before its end"},
      {"a busy TiVo", {"--busy"}, false, "the TiVo is busy with another transfer"},
      {"a stop", {}, true, "stopped"},
  };
  for (const Case& c : cases) {
    testing_support::FakeTivo tivo(kMak, 1, kBytes, c.tivoOptions);
    TivoAccess access;
    const Recording recording = FirstRecording(tivo, access);
    std::atomic<bool> stop{c.stopAtOnce};
    TransferOutcome outcome = TransferJob::Run(recording, access, TransferFormat::kTivo, kFolder, files, {}, stop);
    EXPECT_FALSE(outcome.done) << c.name;
    EXPECT_FALSE(outcome.refused) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_TRUE(Listed(files).empty()) << c.name;
  }
}

// Playable: the .TiVo decrypted as it arrives, into a file named for the stream the TiVo
// sent; with a MAK the recording was not encrypted with, nothing is written at all.
TEST(TransferJobTest, APlayableRecordingIsDecryptedAsItArrivesAndAWrongKeyWritesNothing) {
  testing_support::TempDeviceRoot root;
  os::fs::FileSystem& files = os::fs::Process();
  for (bool rightKey : {true, false}) {
    char pattern[] = "/tmp/tervane-playable-XXXXXX";
    const std::string made = mkdtemp(pattern);
    const testing_support::TivoRecording recording =
        testing_support::MakeTivoRecording(made, true, rightKey ? kMak : "1212121212");
    testing_support::FakeTivo tivo(kMak, 1, 0, {"--content-file", recording.tivo});
    TivoAccess access;
    const Recording listed = FirstRecording(tivo, access);
    std::atomic<bool> stop{false};
    TransferOutcome outcome = TransferJob::Run(listed, access, TransferFormat::kPlayable, kFolder, files, {}, stop);
    if (rightKey) {
      ASSERT_TRUE(outcome.done) << outcome.error;
      EXPECT_EQ(outcome.path, kFolder + "/Show 0 - Part 0.ts");
      EXPECT_TRUE(*files.ReadFile(outcome.path, 16 << 20) == testing_support::ReadHostFile(recording.expected));
      EXPECT_EQ(Listed(files), (std::vector<std::string>{"Show 0 - Part 0.ts", "Show 0 - Part 0.ts.txt"}));
      for (const std::string& name : Listed(files)) files.RemoveFile(kFolder + "/" + name);
    } else {
      EXPECT_FALSE(outcome.done);
      EXPECT_EQ(outcome.error, "the Media Access Key is not the one this TiVo encrypts with");
      EXPECT_TRUE(Listed(files).empty());
    }
    std::filesystem::remove_all(made);
  }
}

// The TiVo's size is only an estimate: a disk that fills mid-way (a small tmpfs over the
// Transfers folder, in a mount namespace of the test thread's own) ends the transfer with
// the reason, and nothing of it is left.
TEST(TransferJobTest, ADiskThatFillsMidWayEndsTheTransferAndLeavesNothing) {
  testing_support::TempDeviceRoot root;
  os::fs::FileSystem& files = os::fs::Process();
  ASSERT_TRUE(files.MakeDirectories(kFolder, 0755));
  // Past the 64 MB the free-space check keeps spare, and past what the disk holds.
  testing_support::FakeTivo tivo(kMak, 1, 68 << 20);
  TivoAccess access;
  Recording recording = FirstRecording(tivo, access);
  recording.sourceBytes = 1000;  // what the TiVo said
  const std::string host = root.HostPathOf(kFolder);
  std::string problem;
  TransferOutcome outcome;
  std::vector<std::string> left;
  std::thread([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", host.c_str(), "tmpfs", 0, "size=65m") != 0) {
      problem = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
      return;
    }
    // 65 MB: the free-space check passes, the body does not fit.
    std::atomic<bool> stop{false};
    outcome = TransferJob::Run(recording, access, TransferFormat::kTivo, kFolder, files, {}, stop);
    left = Listed(files);
    umount(host.c_str());
  }).join();
  ASSERT_EQ(problem, "");
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.error, "the disk is full");
  EXPECT_TRUE(left.empty());
}

TEST(TransferJobTest, WhatCannotBeTransferredIsRefusedWithTheReasonBeforeAnyFetch) {
  testing_support::TempDeviceRoot root;
  os::fs::FileSystem& files = os::fs::Process();
  testing_support::FakeTivo tivo(kMak, 1, kBytes);
  TivoAccess access;
  const Recording good = FirstRecording(tivo, access);
  auto with = [&](auto change) {
    Recording recording = good;
    change(recording);
    return recording;
  };
  struct Case {
    const char* name;
    Recording recording;
    const char* error;
  };
  const Case cases[] = {
      {"copy-protected", with([](Recording& r) { r.copyProtected = true; }),
       "it is copy-protected: the TiVo does not let it be transferred"},
      {"still recording", with([](Recording& r) { r.inProgress = true; }), "it is still being recorded"},
      {"content on another host", with([](Recording& r) { r.contentUrl = "http://10.9.9.9/download/x.TiVo"; }),
       "its address is not on the TiVo"},
      {"content on a look-alike host", with([](Recording& r) { r.contentUrl = "http://127.0.0.10/x"; }),
       "its address is not on the TiVo"},
      {"larger than the disk", with([](Recording& r) { r.sourceBytes = int64_t{1} << 60; }), "there is not room"},
  };
  const size_t requests = tivo.Requests();
  std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    TransferOutcome outcome = TransferJob::Run(c.recording, access, TransferFormat::kTivo, kFolder, files, {}, stop);
    EXPECT_TRUE(outcome.refused) << c.name;
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << c.name << ": " << outcome.error;
  }
  EXPECT_EQ(tivo.Requests(), requests);
}

TEST(TransferNamesTest, NamesAreSafeOnEveryFileSystemAndBounded) {
  struct Case {
    const char* title;
    const char* episode;
    std::time_t captured;
    std::string name;
  };
  const Case cases[] = {
      {"Nature", "Owls", 0, "Nature - Owls"},
      {"AC/DC: Live", "Back in Black?", 0, "AC-DC- Live - Back in Black"},
      {"../../etc/passwd", "", 0, "-..-etc-passwd"},
      {"Tab\tand\nnew line", "", 0, "Tab and new line"},
      {"  .hidden  ", "", 0, "hidden"},
      {"News", "", 1700000000, "News (2023-11-14 2213)"},
      {"", "", 0, "Recording"},
      {"...", "", 0, "Recording"},
      {"Caf\xC3\xA9", "\"<|>*\"", 0, "Caf\xC3\xA9 - -"},
  };
  for (const Case& c : cases) {
    Recording recording;
    recording.title = c.title;
    recording.episodeTitle = c.episode;
    recording.captured = c.captured;
    EXPECT_EQ(TransferBaseName(recording), c.name) << c.title;
  }
  Recording longest;
  longest.title = std::string(200, 'a') + "\xC3\xA9";
  EXPECT_LE(TransferBaseName(longest).size(), kMostNameBytes);
  longest.title = std::string(kMostNameBytes - 1, 'a') + "\xC3\xA9";  // the cut falls inside the last character
  EXPECT_EQ(TransferBaseName(longest), std::string(kMostNameBytes - 1, 'a'));
}

}  // namespace
