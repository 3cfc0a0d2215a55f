// The real binary under attack from a host on its network: one that asks for many
// streams and never reads them, and a log nobody reads while requests pour in. A real
// client is answered all the while, the process stays small, and SIGTERM still ends it.
// Each attack prints the real client's latency, the threads and the memory it saw.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

using namespace std::chrono_literals;
using testing_support::WriteHostFile;

namespace {

// A field of /proc/PID/status ("Threads", "VmRSS"), as a number.
long StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

class AttackEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    port = discovery_test::FreePort(SOCK_STREAM);
    nlohmann::json prefs = {
        {"Name", "E2E"}, {"Network.Broadcast", "127.255.255.255"}, {"Network.Port", std::to_string(port)}};
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json"), prefs.dump());
    // A long song, sent as it is (sendfile).
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/long.mp3"),
                  mp3_fixtures::TaggedMp3("Long", "A", "B") + mp3_fixtures::SilentFrames(20000));
  }

  // The root listing as a TiVo on 127.0.0.1 asks for it, and how long its answer took.
  std::pair<std::string, std::chrono::milliseconds> RealClient() {
    const auto start = std::chrono::steady_clock::now();
    std::string reply = testing_support::HttpGet(port, "/TiVoConnect?Command=QueryContainer&Container=%2F");
    return {reply, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }

  testing_support::TempDeviceRoot root;
  uint16_t port = 0;
};

TEST_F(AttackEndToEnd, AHostThatNeverReadsItsStreamsLocksNobodyOut) {
  testing_support::TervaneProcess tervane(TERVANE_BINARY,
                                          {"--root", root.host(), "--start", "--no-screen", "--log-stderr"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  const long threadsBefore = StatusField(tervane.pid(), "Threads");

  // 300 requests for the song from 127.0.0.2, each on a socket with a 4 KB window that is
  // never read.
  std::vector<int> attack;
  for (int i = 0; i < 300; ++i) {
    int fd = testing_support::ConnectLoopbackFrom(port, "127.0.0.2", 4096);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /var/mobile/Library/Downloads/long.mp3 HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    attack.push_back(fd);
  }
  ASSERT_TRUE(tervane.WaitForLog("Too many connections from 127.0.0.2 (16)")) << tervane.Log();
  std::chrono::milliseconds worst{0};
  for (int i = 0; i < 20; ++i) {
    auto [reply, took] = RealClient();
    EXPECT_NE(reply.find("<TiVoContainer>"), std::string::npos) << reply;
    worst = std::max(worst, took);
  }
  // The burst's threads go back; the host keeps its cap of them (and the pool a few
  // waiting beside), not one for each of its 300 requests.
  const long bound = threadsBefore + 16 + 8;
  long threads = StatusField(tervane.pid(), "Threads");
  for (int i = 0; i < 100 && threads > bound; ++i) {
    std::this_thread::sleep_for(100ms);
    threads = StatusField(tervane.pid(), "Threads");
  }
  EXPECT_LE(threads, bound);
  std::cout << "slow readers: real client worst " << worst.count() << " ms, threads " << threads << ", resident "
            << StatusField(tervane.pid(), "VmRSS") / 1024 << " MB\n";
  for (int fd : attack) close(fd);
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

TEST_F(AttackEndToEnd, ALogNobodyReadsNeitherHoldsRequestsNorTheEnd) {
  testing_support::TervaneProcess tervane(
      TERVANE_BINARY, {"--root", root.host(), "--start", "--no-screen", "--log-stderr", "--log-level", "debug"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  tervane.PauseReading();
  // Each request logs several lines, errors among them: far more than the pipe and the
  // log's queue together hold.
  std::chrono::milliseconds worst{0};
  for (int i = 0; i < 3000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string reply = testing_support::HttpGet(port, "/TiVoConnect?Command=QueryContainer&Container=Nowhere");
    worst = std::max(worst,
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    ASSERT_TRUE(reply.starts_with("HTTP/1.0 404")) << i << ": " << reply;
  }
  auto [reply, took] = RealClient();
  EXPECT_NE(reply.find("<TiVoContainer>"), std::string::npos) << reply;
  const long resident = StatusField(tervane.pid(), "VmRSS") / 1024;
  EXPECT_LT(resident, 80);
  std::cout << "stalled log: worst request " << worst.count() << " ms, real client " << took.count() << " ms, resident "
            << resident << " MB\n";
  // The end does not wait for the log's reader.
  tervane.Signal(SIGTERM);
  std::optional<int> status = tervane.WaitForExit(10s);
  ASSERT_TRUE(status) << "SIGTERM did not end the process";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
