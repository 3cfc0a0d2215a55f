// The pool that serves a run's connections: threads reused, grown to the work at hand up
// to the cap, given back after an idle spell, and everything started run to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "http/ConnectionWorkers.h"

namespace {

// Work that runs until released, counting how many run at once.
class Gate {
 public:
  std::function<void()> Work() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++running_;
      most_ = std::max(most_, running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  bool WaitRunning(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ == count; });
  }
  bool WaitFinished(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ == count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int most_ = 0;
  int finished_ = 0;
  bool open_ = false;
};

bool Eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(ConnectionWorkersTest, OneAfterAnotherRunOnTheSameThread) {
  ConnectionWorkers workers(8);
  std::set<std::thread::id> ids;
  std::mutex mutex;
  for (int i = 0; i < 20; ++i) {
    std::atomic<bool> done{false};
    workers.Start([&] {
      std::lock_guard lock(mutex);
      ids.insert(std::this_thread::get_id());
      done = true;
    });
    // The next starts only once the last has finished and its thread waits again.
    ASSERT_TRUE(Eventually([&] { return done && workers.Waiting() == 1; }));
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(workers.Threads(), 1u);
}

TEST(ConnectionWorkersTest, GrowsToTheWorkAtHandUpToTheCap) {
  Gate gate;
  ConnectionWorkers workers(3);
  for (int i = 0; i < 5; ++i) workers.Start(gate.Work());
  ASSERT_TRUE(gate.WaitRunning(3));
  EXPECT_EQ(workers.Threads(), 3u);
  gate.Open();
  // The two beyond the cap run on the first threads to finish.
  ASSERT_TRUE(gate.WaitFinished(5));
  EXPECT_EQ(gate.most(), 3);
  EXPECT_EQ(workers.Threads(), 3u);
}

TEST(ConnectionWorkersTest, IdleThreadsAreGivenBack) {
  Gate gate;
  ConnectionWorkers workers(16);
  for (int i = 0; i < 6; ++i) workers.Start(gate.Work());
  ASSERT_TRUE(gate.WaitRunning(6));
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(6));
  EXPECT_TRUE(Eventually([&] { return workers.Threads() == 0; })) << workers.Threads();
  // And the pool serves again afterwards.
  std::atomic<bool> ran{false};
  workers.Start([&] { ran = true; });
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

TEST(ConnectionWorkersTest, JoinAllRunsWhatWasStartedToItsEnd) {
  Gate gate;
  std::atomic<int> queuedRan{0};
  ConnectionWorkers workers(1);
  workers.Start(gate.Work());
  ASSERT_TRUE(gate.WaitRunning(1));
  for (int i = 0; i < 3; ++i) workers.Start([&] { ++queuedRan; });
  std::thread opener([&] {
    std::this_thread::yield();
    gate.Open();
  });
  workers.JoinAll();
  opener.join();
  EXPECT_EQ(queuedRan, 3);
  EXPECT_EQ(workers.Threads(), 0u);
}

}  // namespace
