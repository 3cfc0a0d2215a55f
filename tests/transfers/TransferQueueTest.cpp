// The transfer queue against fake TiVos: one job at a time per TiVo and TiVos side by side,
// cancelling a queued and a running job, retries with back-off, and a refusal never tried
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "tests/support/DeviceRoot.h"
#include "tests/support/FakeTivo.h"
#include "transfers/TransferQueue.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kMak = "2468013579";
const std::string kFolder = "/var/mobile/Media/Transfers";

// A TiVo's access and its recordings as its list gives them.
struct Listed {
  TivoAccess access;
  std::vector<Recording> recordings;
};
Listed ListOf(const testing_support::FakeTivo& tivo) {
  Listed listed;
  listed.access = {"127.0.0.1", kMak, std::nullopt, std::stoi(tivo.httpsPort())};
  NowPlayingRead read = NowPlayingList::Read(listed.access);
  EXPECT_EQ(read.error, "");
  listed.access.pinnedKey = read.serverKey;
  listed.recordings = read.recordings;
  return listed;
}

// Every status told, in order, and a wait for the jobs to end.
class Told {
 public:
  void Add(const TransferStatus& status) {
    std::lock_guard lock(mutex_);
    seen_.push_back(status);
    changed_.notify_all();
  }
  bool WaitUntilEnded(const TransferQueue& queue, size_t jobs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] {
      std::vector<TransferStatus> now = queue.Status();
      return now.size() == jobs && std::all_of(now.begin(), now.end(), [](const TransferStatus& s) {
               return s.state != TransferState::kQueued && s.state != TransferState::kRunning;
             });
    });
  }
  // The place of the first status of job `id` in `state`.
  size_t FirstIn(uint64_t id, TransferState state) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < seen_.size(); ++i) {
      if (seen_[i].id == id && seen_[i].state == state) return i;
    }
    return SIZE_MAX;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TransferStatus> seen_;
};

TEST(TransferQueueTest, OneJobAtATimePerTivoAndTivosSideBySide) {
  testing_support::TempDeviceRoot root;
  testing_support::FakeTivo den(kMak, 2, 400000), kitchen(kMak, 1, 400000);
  Listed fromDen = ListOf(den), fromKitchen = ListOf(kitchen);
  Told told;
  TransferQueue queue(os::fs::Process(), kFolder);
  queue.Observe([&](const TransferStatus& status) { told.Add(status); });
  const uint64_t first = queue.Add("den", fromDen.access, fromDen.recordings[0], TransferFormat::kTivo);
  const uint64_t second = queue.Add("den", fromDen.access, fromDen.recordings[1], TransferFormat::kTivo);
  const uint64_t other = queue.Add("kitchen", fromKitchen.access, fromKitchen.recordings[0], TransferFormat::kTivo);
  ASSERT_TRUE(told.WaitUntilEnded(queue, 3));
  // Both TiVos' first recordings are "Show 0 - Part 0", transferred at the same time: each
  // has a name of its own.
  std::set<std::string> paths;
  for (const TransferStatus& status : queue.Status()) paths.insert(status.path);
  EXPECT_EQ(paths.size(), 3u);
  for (const TransferStatus& status : queue.Status()) {
    EXPECT_EQ(status.state, TransferState::kDone) << status.title << ": " << status.error;
    EXPECT_EQ(status.attempts, 1);
    EXPECT_TRUE(os::fs::Stat(status.path)) << status.path;
  }
  // The den's second waited for its first; the kitchen's did not wait for the den's.
  EXPECT_GT(told.FirstIn(second, TransferState::kRunning), told.FirstIn(first, TransferState::kDone));
  EXPECT_NE(told.FirstIn(other, TransferState::kDone), SIZE_MAX);
}

TEST(TransferQueueTest, AQueuedOrARunningJobIsCancelledAndLeavesNoFile) {
  testing_support::TempDeviceRoot root;
  // A slow TiVo: 4 MB a second of 100 MB, so the running job is stopped well before its end.
  testing_support::FakeTivo tivo(kMak, 2, 100 << 20, {"--rate", "4000000"});
  Listed listed = ListOf(tivo);
  Told told;
  TransferQueue queue(os::fs::Process(), kFolder);
  uint64_t running = 0;
  queue.Observe([&](const TransferStatus& status) {
    told.Add(status);
    // The running job is cancelled once its first bytes are in.
    if (status.id == running && status.progress.bytes > 0) queue.Cancel(running);
  });
  running = queue.Add("den", listed.access, listed.recordings[0], TransferFormat::kTivo);
  const uint64_t queued = queue.Add("den", listed.access, listed.recordings[1], TransferFormat::kTivo);
  EXPECT_TRUE(queue.Cancel(queued));
  ASSERT_TRUE(told.WaitUntilEnded(queue, 2));
  for (const TransferStatus& status : queue.Status()) EXPECT_EQ(status.state, TransferState::kCancelled);
  EXPECT_EQ(told.FirstIn(queued, TransferState::kRunning), SIZE_MAX);
  EXPECT_FALSE(queue.Cancel(queued));  // ended already
  EXPECT_TRUE(os::fs::ListDirectory(kFolder).value_or(std::vector<os::fs::DirectoryEntry>()).empty());
}

TEST(TransferQueueTest, WhatMayPassIsTriedAgainAndARefusalIsNot) {
  testing_support::TempDeviceRoot root;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    TransferState state;
    int attempts;
    const char* error;
  };
  const Case cases[] = {
      {"a connection dropped each time",
       {"--drop-after", "100000"},
       TransferState::kFailed,
       3,
       "it ended the transfer before its end"},
      {"a busy TiVo", {"--busy"}, TransferState::kFailed, 3, "the TiVo is busy with another transfer"},
      {"copy-protected",
       {"--copy-protected"},
       TransferState::kRefused,
       1,
       "it is copy-protected: the TiVo does not let it be transferred"},
  };
  for (const Case& c : cases) {
    testing_support::FakeTivo tivo(kMak, 1, 300000, c.options);
    Listed listed = ListOf(tivo);
    Told told;
    TransferQueue queue(os::fs::Process(), kFolder, {3, 10ms});
    queue.Observe([&](const TransferStatus& status) { told.Add(status); });
    queue.Add("den", listed.access, listed.recordings[0], TransferFormat::kTivo);
    ASSERT_TRUE(told.WaitUntilEnded(queue, 1)) << c.name;
    const TransferStatus status = queue.Status()[0];
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(status.attempts, c.attempts) << c.name;
    EXPECT_EQ(status.error, c.error) << c.name;
  }
}

// A job that ended without its recording is queued again under its number, with the MAK
// given then; one that came home is not.
TEST(TransferQueueTest, AJobThatFailedOrWasCancelledIsTriedAgainWithTheKeyOfNow) {
  testing_support::TempDeviceRoot root;
  testing_support::FakeTivo tivo(kMak, 2, 300000);
  Listed listed = ListOf(tivo);
  Told told;
  TransferQueue queue(os::fs::Process(), kFolder, {3, 10ms});
  queue.Observe([&](const TransferStatus& status) { told.Add(status); });
  TivoAccess wrong = listed.access;
  wrong.mak = "1111111111";
  const uint64_t refused = queue.Add("den", wrong, listed.recordings[0], TransferFormat::kTivo);
  const uint64_t done = queue.Add("den", listed.access, listed.recordings[1], TransferFormat::kTivo);
  ASSERT_TRUE(told.WaitUntilEnded(queue, 2));
  EXPECT_EQ(queue.Status()[0].state, TransferState::kFailed);
  EXPECT_EQ(queue.Status()[0].error, "it refused the Media Access Key");
  EXPECT_FALSE(queue.Retry(done, kMak));
  EXPECT_FALSE(queue.Retry(99, kMak));

  ASSERT_TRUE(queue.Retry(refused, kMak));
  ASSERT_TRUE(told.WaitUntilEnded(queue, 2));
  const TransferStatus again = queue.Status()[0];
  EXPECT_EQ(again.id, refused);
  EXPECT_EQ(again.state, TransferState::kDone) << again.error;
  EXPECT_EQ(again.attempts, 1);
  EXPECT_EQ(again.recording, "0");
}

// A job a stop interrupts runs again from its start on the next start, its half-written
// file removed, the MAK taken from the store (never from the record), and the jobs that
// had ended are read back as they ended.
TEST(TransferQueueTest, AJobAStopInterruptedRunsAgainOnTheNextStart) {
  testing_support::TempDeviceRoot root;
  const std::string record = "/var/mobile/Library/Tervane/transfers.json";
  testing_support::FakeTivo tivo(kMak, 2, 3 << 20, {"--rate", "4000000"});
  Listed listed = ListOf(tivo);
  TransferStore store{record, [](const std::string& identity) { return identity == "den" ? kMak : ""; }};
  uint64_t interrupted = 0, cancelled = 0;
  {
    Told told;
    TransferQueue queue(os::fs::Process(), kFolder, {3, 10ms}, store);
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::condition_variable halfway;
    queue.Observe([&](const TransferStatus& status) {
      told.Add(status);
      if (status.progress.bytes > 0) {
        std::lock_guard lock(mutex);
        started = true;
        halfway.notify_all();
      }
    });
    interrupted = queue.Add("den", listed.access, listed.recordings[0], TransferFormat::kTivo);
    cancelled = queue.Add("den", listed.access, listed.recordings[1], TransferFormat::kTivo);
    ASSERT_TRUE(queue.Cancel(cancelled));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(halfway.wait_for(lock, 60s, [&] { return started.load(); }));
  }  // the stop, with the first job part-way
  std::optional<std::string> saved = os::fs::ReadFile(record, 1 << 20);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find(kMak), std::string::npos) << "a MAK in the record";

  Told told;
  TransferQueue queue(os::fs::Process(), kFolder, {3, 10ms}, store);
  queue.Observe([&](const TransferStatus& status) { told.Add(status); });
  ASSERT_TRUE(told.WaitUntilEnded(queue, 2));
  std::vector<TransferStatus> statuses = queue.Status();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].id, interrupted);
  EXPECT_EQ(statuses[0].state, TransferState::kDone) << statuses[0].error;
  EXPECT_EQ(statuses[1].id, cancelled);
  EXPECT_EQ(statuses[1].state, TransferState::kCancelled);
  EXPECT_EQ(os::fs::Stat(statuses[0].path)->size, uint64_t{3} << 20);
  for (const auto& entry : os::fs::ListDirectory(kFolder).value_or(std::vector<os::fs::DirectoryEntry>()))
    EXPECT_FALSE(entry.name.ends_with(".part")) << entry.name;
  EXPECT_GT(queue.Add("den", listed.access, listed.recordings[1], TransferFormat::kTivo), cancelled);  // numbers go on
}

}  // namespace
