// The pool that accepts and serves a run's connections, over a real loopback listener:
// threads reused, grown to the work at hand up to the cap, given back after an idle
// spell, and a run that ends on the listener's shutdown waits for what is served.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "http/ConnectionWorkers.h"
#include "tests/support/Loopback.h"

namespace {

// A listener on 127.0.0.1 and a port the system chose.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, SOMAXCONN), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd() const { return fd_; }
  // Connects, sends a byte and waits for the server's close.
  void Visit() const {
    int client = testing_support::ConnectLoopback(port_);
    ASSERT_GE(client, 0);
    testing_support::Exchange(client, "x");
  }
  int Open() const { return testing_support::ConnectLoopback(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Serving that holds each connection until released, counting how many are held at once.
class Gate {
 public:
  ConnectionWorkers::Serve Serve() {
    return [this](int client, const sockaddr_in&) {
      std::unique_lock lock(mutex_);
      ++running_;
      most_ = std::max(most_, running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --running_;
      ++finished_;
      close(client);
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
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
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

// Runs the pool on a thread of its own, as the server's run does; ends it on destruction.
class PoolRun {
 public:
  explicit PoolRun(ConnectionWorkers& workers)
      : workers_(workers), ended_(std::async(std::launch::async, [&] { return workers.Run(); })) {}
  ~PoolRun() {
    workers_.JoinAll();
    if (ended_.valid()) ended_.wait();
  }
  PoolRun(const PoolRun&) = delete;
  PoolRun& operator=(const PoolRun&) = delete;
  std::future<int>& ended() { return ended_; }

 private:
  ConnectionWorkers& workers_;
  std::future<int> ended_;
};

TEST(ConnectionWorkersTest, OneAfterAnotherNeedNoNewThreads) {
  Listener listener;
  std::set<std::thread::id> ids;
  std::mutex mutex;
  ConnectionWorkers workers(listener.fd(), 8, [&](int client, const sockaddr_in& peer) {
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
    std::lock_guard lock(mutex);
    ids.insert(std::this_thread::get_id());
    close(client);
  });
  PoolRun run(workers);
  for (int i = 0; i < 20; ++i) {
    listener.Visit();
    // The next comes once the thread that served this one waits in accept again.
    ASSERT_TRUE(Eventually([&] { return workers.Threads() > 0 && workers.Accepting() == workers.Threads(); }));
  }
  // The thread that took the first connection got one to wait in accept beside it; no more.
  EXPECT_LE(ids.size(), 2u);
  EXPECT_EQ(workers.Threads(), 2u);
  EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
}

TEST(ConnectionWorkersTest, GrowsToTheWorkAtHandUpToTheCap) {
  Listener listener;
  Gate gate;
  ConnectionWorkers workers(listener.fd(), 3, gate.Serve());
  PoolRun run(workers);
  std::vector<int> clients;
  clients.reserve(5);
  for (int i = 0; i < 5; ++i) clients.push_back(listener.Open());
  ASSERT_TRUE(gate.WaitRunning(3));
  EXPECT_EQ(workers.Threads(), 3u);
  EXPECT_EQ(workers.Accepting(), 0u);
  gate.Open();
  // The two beyond the cap are taken by the first threads to finish.
  ASSERT_TRUE(gate.WaitFinished(5));
  EXPECT_EQ(gate.most(), 3);
  EXPECT_EQ(workers.Threads(), 3u);
  for (int fd : clients) close(fd);
}

TEST(ConnectionWorkersTest, IdleThreadsAreGivenBackButTwoStillAccept) {
  Listener listener;
  Gate gate;
  ConnectionWorkers workers(listener.fd(), 16, gate.Serve());
  PoolRun run(workers);
  std::vector<int> clients;
  clients.reserve(6);
  for (int i = 0; i < 6; ++i) clients.push_back(listener.Open());
  ASSERT_TRUE(gate.WaitRunning(6));
  EXPECT_EQ(workers.Threads(), 7u);  // one more waits in accept
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(6));
  EXPECT_TRUE(Eventually([&] { return workers.Threads() == 2; })) << workers.Threads();
  EXPECT_EQ(workers.Accepting(), 2u);
  // And the pool serves again afterwards, with the spare: no thread is started for it.
  gate.Close();
  const int again = listener.Open();
  ASSERT_TRUE(gate.WaitRunning(1));
  EXPECT_EQ(workers.Threads(), 2u);
  EXPECT_EQ(workers.Accepting(), 1u);
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(7));
  close(again);
  for (int fd : clients) close(fd);
}

TEST(ConnectionWorkersTest, ShuttingTheListenerDownEndsTheRunAndJoinAllWaitsForWhatIsServed) {
  Listener listener;
  Gate gate;
  ConnectionWorkers workers(listener.fd(), 4, gate.Serve());
  PoolRun run(workers);
  int client = listener.Open();
  ASSERT_TRUE(gate.WaitRunning(1));
  shutdown(listener.fd(), SHUT_RDWR);
  // The run ends while the connection is still served: its thread is not the run's.
  ASSERT_EQ(run.ended().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(run.ended().get(), EINVAL);
  std::thread opener([&] {
    std::this_thread::yield();
    gate.Open();
  });
  workers.JoinAll();
  opener.join();
  EXPECT_EQ(gate.finished(), 1);
  EXPECT_EQ(workers.Threads(), 0u);
  close(client);
}

}  // namespace
