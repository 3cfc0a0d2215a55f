// The real binary: options, first launch, and the end on SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/DeviceRoot.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

namespace {

struct LaunchResult {
  int status = -1;     // the wait status; -1 when the process did not end in time
  std::string output;  // stdout and stderr together
};

// Runs tervane with `args`; when `signalToSend` is set, sends it once `moment` was logged.
LaunchResult Launch(const std::vector<std::string>& args, int signalToSend = 0,
                    const std::string& moment = "Tervane ready") {
  testing_support::TervaneProcess tervane(TERVANE_BINARY, args);
  if (signalToSend) {
    EXPECT_TRUE(tervane.WaitForLog(moment)) << tervane.Log();
    tervane.Signal(signalToSend);
  }
  std::optional<int> status = tervane.WaitForExit();
  return {status.value_or(-1), tervane.Log()};
}

TEST(LaunchTest, HelpAndVersion) {
  LaunchResult help = Launch({"--help"});
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  for (const char* option : {"--root", "--camera", "--photos", "--music", "--downloads", "--playlists", "--screen",
                             "--no-screen", "--start", "--device-name", "--log-level", "--log-stderr"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  LaunchResult version = Launch({"--version"});
  EXPECT_NE(version.output.find("Tervane 1."), std::string::npos);
}

// Lines on stderr say when they happened. Without a syslog socket (a container, a minimal
// system) the log goes to stderr even unasked, rather than nowhere.
TEST(LaunchTest, LogLinesOnStderrCarryATimestamp) {
  struct stat socket {};
  const bool syslogThere = stat("/dev/log", &socket) == 0 && S_ISSOCK(socket.st_mode);
  for (bool asked : {true, false}) {
    testing_support::TempDeviceRoot root;
    std::vector<std::string> args{"--root", root.host(), "--device-name", "den", "--no-screen"};
    if (asked) args.push_back("--log-stderr");
    LaunchResult run = Launch(args, SIGTERM, asked || !syslogThere ? "Tervane ready" : "");
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Tervane\[info\] Tervane ready)");
    EXPECT_EQ(std::regex_search(run.output, stamped), asked || !syslogThere) << asked << "\n" << run.output;
    if (asked) {
      EXPECT_NE(run.output.find("Sharing is off and there is no screen: launch with --start to share"),
                std::string::npos);
    }
  }
}

// A screen on every address (a machine without a screen of its own) is reached from the
// LAN by the machine's address and host name, and still refuses any other site's name. A
// browser on another machine gets only how to pair until it opens the one-time pairing
// link; then it has the page with its token, and only so many event streams.
TEST(LaunchTest, AScreenOnEveryAddressAnswersPairedBrowsersAtTheMachinesNames) {
  // A LAN address of this test's own network namespace.
  ASSERT_EQ(std::system("ip link add tvlan0 type veth peer name tvlan1 && ip addr add 10.66.0.1/24 dev tvlan0 && "
                        "ip link set tvlan0 up && ip link set tvlan1 up"),
            0);
  testing_support::TempDeviceRoot root;
  const uint16_t port = discovery_test::FreePort(SOCK_STREAM);
  testing_support::TervaneProcess tervane(
      TERVANE_BINARY, {"--root", root.host(), "--screen", "0.0.0.0:" + std::to_string(port), "--log-stderr"});
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string where = "http://" + std::string(name) + ":" + std::to_string(port) + "/";
  ASSERT_TRUE(tervane.WaitForLog("Sharing is off: open " + where + " and press Start Service")) << tervane.Log();
  const std::string ownHost = std::string(name) + ":" + std::to_string(port);

  // Connects to the screen at `address` (the LAN one: a peer on another machine, as the
  // screen sees it; or loopback: this machine).
  auto connectTo = [&](const char* address) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address, &to.sin_addr);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      return -1;
    }
    // Far more than the screen needs, far less than a queue behind slow senders takes.
    struct timeval patience {
      10, 0
    };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
  };
  auto get = [&](const std::string& host, const std::string& target = "/", const std::string& headers = "",
                 const char* from = "10.66.0.1") {
    int fd = connectTo(from);
    if (fd < 0) return std::string();
    return testing_support::Exchange(
        fd, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "Connection: close\r\n\r\n");
  };
  for (const std::string& host :
       {"10.66.0.1:" + std::to_string(port), ownHost, std::string(name) + ".local:" + std::to_string(port)}) {
    std::string reply = get(host);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << host << "\n" << reply.substr(0, 200);
    EXPECT_NE(reply.find("Pair this browser with Tervane"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("tervane-token"), std::string::npos) << reply;
  }
  std::string refused = get("rebound.example:" + std::to_string(port));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused.substr(0, 200);
  EXPECT_NE(refused.find("this screen answers only at " + where), std::string::npos) << refused;
  for (const char* path : {"/state", "/events", "/screen.js", "/resources/about.html"})
    EXPECT_TRUE(get(ownHost, path).starts_with("HTTP/1.1 403")) << path;

  // The owner, on this machine, has the page and the link that pairs one browser.
  std::string own = get(ownHost, "/", "", "127.0.0.1");
  EXPECT_TRUE(own.starts_with("HTTP/1.1 200")) << own.substr(0, 200);
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(own, shown, std::regex("/pair\\?code=([0-9a-f]{32})"))) << own;
  const std::string logged = tervane.Log();
  std::smatch link;
  ASSERT_TRUE(std::regex_search(logged, link, std::regex("go once to " + where + "pair\\?code=([0-9a-f]{32})")))
      << logged;
  EXPECT_EQ(shown[1].str(), link[1].str());

  EXPECT_TRUE(get(ownHost, "/pair?code=" + std::string(32, '0')).starts_with("HTTP/1.1 403"));
  std::string paired = get(ownHost, "/pair?code=" + link[1].str());
  EXPECT_TRUE(paired.starts_with("HTTP/1.1 200")) << paired;
  std::smatch cookie;
  ASSERT_TRUE(std::regex_search(paired, cookie,
                                std::regex("Set-Cookie: (tervane_pairing=[0-9a-f]{64}); Path=/; HttpOnly; "
                                           "SameSite=Strict\r\n")))
      << paired;
  EXPECT_TRUE(get(ownHost, "/pair?code=" + link[1].str()).starts_with("HTTP/1.1 403")) << "a link pairs once";
  const std::string withCookie = "Cookie: other=1; " + cookie[1].str() + "\r\n";
  std::string page = get(ownHost, "/", withCookie);
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page.substr(0, 200);
  EXPECT_TRUE(std::regex_search(page, std::regex("name=\"tervane-token\" content=\"[0-9a-f]{64}\""))) << page;
  EXPECT_EQ(page.find("/pair?code="), std::string::npos) << "only the owner's page shows the link";
  EXPECT_TRUE(get(ownHost, "/state", withCookie).starts_with("HTTP/1.1 200"));

  // A paired browser holds at most its share of the event streams; the owner still gets one.
  auto openStream = [&](const char* from, const std::string& headers) {
    int fd = connectTo(from);
    const std::string request = "GET /events HTTP/1.1\r\nHost: " + ownHost + "\r\n" + headers + "\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char head[13] = {};
    recv(fd, head, 12, MSG_WAITALL);
    return std::make_pair(fd, std::string(head));
  };
  std::vector<int> streams;
  for (int i = 0; i < 4; ++i) {
    auto [fd, status] = openStream("10.66.0.1", withCookie);
    streams.push_back(fd);
    EXPECT_EQ(status, i < 3 ? "HTTP/1.1 200" : "HTTP/1.1 503") << i;
  }
  auto [ownStream, ownStatus] = openStream("127.0.0.1", "");
  streams.push_back(ownStream);
  EXPECT_EQ(ownStatus, "HTTP/1.1 200");

  // Requests that never finish their head keep nobody waiting.
  std::vector<int> halfSent;
  for (int i = 0; i < 200; ++i) {
    int fd = connectTo("127.0.0.1");
    ASSERT_GE(fd, 0);
    send(fd, "GET / HTTP/1.1\r\nHost: ", 22, MSG_NOSIGNAL);
    halfSent.push_back(fd);
  }
  EXPECT_TRUE(get(ownHost, "/", "", "127.0.0.1").starts_with("HTTP/1.1 200"));
  for (int fd : halfSent) close(fd);
  for (int fd : streams) close(fd);
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// Sharing is said to be on at the addresses TiVos can reach it at: the machine's IPv4 ones,
// never an IPv6 one (link-local or not), since the server listens on IPv4 alone.
TEST(LaunchTest, SharingIsOnAtTheAddressesServed) {
  ASSERT_EQ(std::system("ip link add tvv6a type veth peer name tvv6b && ip addr add 10.67.0.1/24 dev tvv6a && "
                        "ip -6 addr add fd00:67::1/64 dev tvv6a && ip link set tvv6a up && ip link set tvv6b up"),
            0);
  testing_support::TempDeviceRoot root;
  testing_support::TervaneProcess tervane(TERVANE_BINARY,
                                          {"--root", root.host(), "--start", "--no-screen", "--log-stderr"});
  ASSERT_TRUE(tervane.WaitForLog("Service running")) << tervane.Log();
  std::smatch line;
  const std::string log = tervane.Log();
  ASSERT_TRUE(std::regex_search(log, line, std::regex("Sharing is on at ([^\n]*), port 9032\n"))) << log;
  const std::string where = line[1];
  EXPECT_NE(where.find("10.67.0.1"), std::string::npos) << where;
  EXPECT_EQ(where.find(':'), std::string::npos) << where;
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

// A browser's connection left open after its request (HTTP/1.1 keeps it) does not hold
// the end of the process past its patience.
TEST(LaunchTest, AnOpenScreenConnectionDoesNotHoldTheEnd) {
  testing_support::TempDeviceRoot root;
  const uint16_t port = discovery_test::FreePort(SOCK_STREAM);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  testing_support::TervaneProcess tervane(TERVANE_BINARY, {"--root", root.host(), "--screen", host, "--log-stderr"});
  ASSERT_TRUE(tervane.WaitForLog("Tervane ready")) << tervane.Log();
  int fd = testing_support::ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /state HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char reply[16] = {};
  ASSERT_EQ(recv(fd, reply, 12, MSG_WAITALL), 12);
  EXPECT_EQ(std::string(reply), "HTTP/1.1 200");
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
  EXPECT_EQ(tervane.Log().find("did not end in time"), std::string::npos) << tervane.Log();
  close(fd);
}

// A folder that is not there is no bad option: it is shared once it appears.
TEST(LaunchTest, BadOptionsFail) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--log-level", "loud"}, {"--unknown"}, {"--no-screen", "--screen", "127.0.0.1:1"}}) {
    LaunchResult run = Launch(args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << args[0];
  }
}

// A signal at any moment of the launch or the service's start ends the process with
// status 0 after the termination; the screen (on by default) included.
TEST(LaunchTest, ASignalAtAnyMomentEndsTheProcessCleanly) {
  struct Moment {
    const char* logLine;
    int signal;
    bool start;
  };
  const Moment moments[] = {
      {"Tervane, applicationDidFinishLaunching", SIGTERM, false},
      {"screen: http://", SIGINT, false},
      {"Tervane ready", SIGTERM, false},
      {"Tervane ready", SIGINT, true},
      {"Loading Multimedia entries.", SIGTERM, true},
      {"Accepting clients on TCP port", SIGINT, true},
  };
  for (const Moment& moment : moments) {
    testing_support::TempDeviceRoot root;
    std::vector<std::string> args{"--root",       root.host(),   "--device-name", "den",
                                  "--log-stderr", "--log-level", "debug"};
    if (moment.start) args.push_back("--start");
    LaunchResult run = Launch(args, moment.signal, moment.logLine);
    SCOPED_TRACE(moment.logLine);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("applicationWillTerminate.. saving prefs."), std::string::npos) << run.output;
    std::string stored =
        testing_support::ReadHostFile(root.host() + "/var/mobile/Library/Preferences/com.marrowfen.Tervane.json");
    EXPECT_NE(stored.find("\"Photos on den\""), std::string::npos) << stored;
  }
}

// A signal while a song streams to a client that has stopped reading: the connection is
// ended, its thread joined, and the process ends in order, not by the fallback that ends
// a process whose main loop is stuck.
TEST(LaunchTest, ASignalInTheMiddleOfAStreamEndsTheProcessInOrder) {
  testing_support::TempDeviceRoot root;
  const std::string song = root.host() + "/var/mobile/Library/Downloads/long.mp3";
  testing_support::WriteHostFile(song, "");
  ASSERT_EQ(truncate(song.c_str(), 64 << 20), 0);
  testing_support::TervaneProcess tervane(
      TERVANE_BINARY, {"--root", root.host(), "--start", "--no-screen", "--log-stderr", "--log-level", "debug"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port 9032")) << tervane.Log();

  int client = testing_support::ConnectLoopback(9032);
  ASSERT_GE(client, 0);
  std::string request = "GET /var/mobile/Library/Downloads/long.mp3 HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buffer[4096];
  ASSERT_GT(recv(client, buffer, sizeof buffer, 0), 0);
  ASSERT_TRUE(tervane.WaitForLog("Music request sending file")) << tervane.Log();

  EXPECT_EQ(tervane.EndWith(SIGTERM), 0) << tervane.Log();
  EXPECT_NE(tervane.Log().find("applicationWillTerminate.. saving prefs."), std::string::npos);
  EXPECT_EQ(tervane.Log().find("did not end in time"), std::string::npos) << tervane.Log();
  close(client);
}

// While the service runs (server, beacons, screen, catalogue threads), every thread of the
// process keeps SIGINT and SIGTERM blocked: none can be ended by their default action.
TEST(LaunchTest, NoThreadHasTheEndSignalsUnblocked) {
  testing_support::TempDeviceRoot root;
  testing_support::TervaneProcess tervane(TERVANE_BINARY, {"--root", root.host(), "--start", "--log-stderr"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  const uint64_t endSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(tervane.pid()) + "/task")) {
    std::string status = testing_support::ReadHostFile(task.path().string() + "/status");
    size_t at = status.find("SigBlk:\t");
    ASSERT_NE(at, std::string::npos) << status;
    uint64_t blocked = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(blocked & endSignals, endSignals) << task.path();
    ++threads;
  }
  EXPECT_GT(threads, 2);
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0) << tervane.Log();
}

TEST(LaunchTest, CreatesTheDeviceRootSkeleton) {
  testing_support::TempDeviceRoot parent;
  std::string fresh = parent.host() + "/new/device";
  LaunchResult run = Launch({"--root", fresh, "--log-stderr"}, SIGTERM);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  for (const char* folder : {"/var/mobile/Media/DCIM", "/var/mobile/Media/iTunes_Control/Music",
                             "/var/mobile/Library/Keychains", "/var/mobile/Media/Playlists"})
    EXPECT_TRUE(std::filesystem::is_directory(fresh + folder)) << folder;
}

}  // namespace
