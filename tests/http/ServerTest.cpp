// Server runs over loopback (the tests run inside a private network namespace): stop
// waking the accept, a port in use, the providers each connection takes, idle clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http/TiVoHTTPServer.h"
#include "os/device/device.h"
#include "prefs/TervanePrefs.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Loopback.h"

using namespace std::chrono_literals;
using os::Level;

namespace {

int Connect(int port) { return testing_support::ConnectLoopback(static_cast<uint16_t>(port)); }

std::string Get(int port, const std::string& target) {
  std::string reply = testing_support::HttpGet(static_cast<uint16_t>(port), target);
  return reply.empty() ? "connect failed" : reply;
}

// The threads of this process.
size_t Threads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

template <class Predicate>
bool WaitFor(Predicate predicate) {
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::device::SetNameOverride("box");
    prefs.LoadPreferences();
  }
  void TearDown() override {
    if (server) server->Stop();
    if (run.joinable()) run.join();
    os::device::SetNameOverride(std::nullopt);
  }
  // A run on a port the system picks, serving `provider` when set.
  void Start() {
    server = std::make_unique<TiVoHTTPServer>(&prefs, nullptr);
    ASSERT_EQ(server->Listen(0), std::nullopt);
    auto providers = std::make_shared<ContentProviders>();
    if (provider) providers->Add(provider);
    snapshot.Publish(providers);
    run = std::thread([this] { server->Serve(snapshot); });
    ASSERT_TRUE(WaitFor([this] { return server->isAccepting(); }));
  }
  void StopRun() {
    server->Stop();
    run.join();
  }

  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  TervanePrefs prefs;
  ProviderSnapshot snapshot;
  std::unique_ptr<TiVoHTTPServer> server;
  std::thread run;
  std::shared_ptr<const ContentProvider> provider;  // served by the next Start when set
};

// Answers every file request with its name.
class Named : public ContentProvider {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  bool Claims(const std::string& path) const override { return path == "/which"; }
  Reply QueryContainer(const ContainerQuery&) const override { return Reply::Silence(); }
  Reply SendFile(const std::string&, const FileQuery&) const override { return Reply::Whole(name_); }

 private:
  std::string name_;
};

// Claims /song.mp3 and sends it without end, until a send fails.
class EndlessStream : public ContentProvider {
 public:
  bool Claims(const std::string& path) const override { return path == "/song.mp3"; }
  Reply QueryContainer(const ContainerQuery&) const override { return Reply::Silence(); }
  Reply SendFile(const std::string&, const FileQuery&) const override {
    return Reply::Made("", [](ReplySink& out) {
      const std::string piece(65536, 's');
      while (out.Write(piece)) {
      }
      return false;
    });
  }
};

TEST_F(ServerTest, ServesUntilStopAndAStopBeforeServingEndsItAtOnce) {
  for (int round = 0; round < 2; ++round) {
    Start();
    const int port = server->port();
    std::string reply = Get(port, "/TiVoConnect?Command=QueryContainer&Container=%2F");
    EXPECT_NE(reply.find("<Title>Photos on box</Title>"), std::string::npos) << reply;
    StopRun();  // the accept is blocked: Stop must wake it
    EXPECT_FALSE(server->isAccepting());
    EXPECT_EQ(Connect(port), -1);
  }
  EXPECT_TRUE(log.Has(Level::Debug, "accept aborted"));
  EXPECT_TRUE(log.Has(Level::Info, "Accepting clients on TCP port 0."));

  // Told to stop while its catalogues load, before and after the port is claimed: the
  // run ends without accepting.
  for (const bool beforeListen : {true, false}) {
    TiVoHTTPServer early(&prefs, nullptr);
    if (beforeListen) early.Stop();
    ASSERT_EQ(early.Listen(0), std::nullopt);
    if (!beforeListen) early.Stop();
    early.Serve(snapshot);
    EXPECT_FALSE(early.isAccepting());
  }
}

TEST_F(ServerTest, EachConnectionTakesTheProvidersPublishedWhenItStarts) {
  provider = std::make_shared<Named>("first");
  Start();
  EXPECT_EQ(Get(server->port(), "/which"), "first");
  auto second = std::make_shared<ContentProviders>();
  second->Add(std::make_shared<Named>("second"));
  snapshot.Publish(second);
  EXPECT_EQ(Get(server->port(), "/which"), "second");
}

TEST_F(ServerTest, StopEndsAStreamInProgressAndTheRunWaitsForIt) {
  provider = std::make_shared<EndlessStream>();
  Start();
  int client = Connect(server->port());
  ASSERT_GE(client, 0);
  std::string request = "GET /song.mp3 HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[4096];
  ASSERT_GT(recv(client, buffer, sizeof buffer, 0), 0);  // the stream runs; the client stops reading

  StopRun();  // returns only once the connection's thread has ended
  EXPECT_FALSE(server->isAccepting());
  // The connection was ended by the server: what is left arrives, then the end.
  ssize_t count;
  while ((count = recv(client, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.Contains("Error sending the reply to 127.0.0.1"));
  close(client);
}

TEST_F(ServerTest, APortInUseIsRefusedWithTheReason) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<struct sockaddr*>(&address), &length);
  const std::string reason = "Port " + std::to_string(ntohs(address.sin_port)) +
                             " is already in use by another program: stop that program, or choose another port in "
                             "Settings.";
  TiVoHTTPServer taken(&prefs, nullptr);
  EXPECT_EQ(taken.Listen(ntohs(address.sin_port)), reason);
  EXPECT_EQ(taken.port(), 0);
  EXPECT_TRUE(log.Contains("TiVoHTTPServer initialize, bind error: " + reason));
  close(holder);
}

TEST_F(ServerTest, IdleClientsDoNotKeepARealRequestOut) {
  Start();
  int port = server->port();
  // 450 connections from 30 hosts, under the cap per host: two in three send the start
  // of a head and no more, as a slow or hostile client does; the rest send nothing. A
  // client that sent something holds a place, and so does a silent one accepted while
  // the processors had time to spare.
  std::vector<int> idle;
  for (int i = 0; i < 450; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i % 30);
    int fd = testing_support::ConnectLoopbackFrom(static_cast<uint16_t>(port), source.c_str());
    if (fd < 0) continue;
    idle.push_back(fd);
    if (i % 3 != 2) {
      EXPECT_EQ(send(fd, "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL), 16);
    }
  }
  EXPECT_EQ(idle.size(), 450u);
  std::string reply = Get(port, "/");
  EXPECT_EQ(reply.substr(0, 16), "HTTP/1.0 200 OK\n");
  EXPECT_TRUE(log.Contains("Too many connections, closing the oldest idle one"));
  for (int fd : idle) close(fd);
}

TEST_F(ServerTest, AHostThatStopsReadingCannotLockOthersOut) {
  provider = std::make_shared<EndlessStream>();
  Start();
  const auto port = static_cast<uint16_t>(server->port());
  const size_t threadsBefore = Threads();
  // One host asks for 300 streams on sockets with a tiny window and never reads.
  std::vector<int> stalled;
  for (int i = 0; i < 300; ++i) {
    int fd = testing_support::ConnectLoopbackFrom(port, "127.0.0.2", 4096);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /song.mp3 HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  // Its streams beyond the cap for one host are refused; everyone else is served.
  ASSERT_TRUE(WaitFor([&] { return log.Contains("Too many connections from 127.0.0.2 (16)"); }));
  for (int i = 0; i < 3; ++i) {
    const std::string reply = Get(port, "/TiVoConnect?Command=QueryContainer&Container=%2F");
    EXPECT_NE(reply.find("<Title>Photos on box</Title>"), std::string::npos) << reply;
  }
  // One thread per connection served: once the burst's threads retire, the host holds no
  // more than its cap of them.
  EXPECT_TRUE(WaitFor([&] { return Threads() <= threadsBefore + ConnectionLimit::kPerPeer + 4; })) << Threads();
  for (int fd : stalled) close(fd);
}

}  // namespace
