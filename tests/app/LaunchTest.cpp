// The real binary: options, first launch, and the end on SIGINT or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/DeviceRoot.h"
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

TEST(LaunchTest, BadOptionsFail) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--log-level", "loud"},
                                             {"--music", "/no/such/folder"},
                                             {"--unknown"},
                                             {"--no-screen", "--screen", "127.0.0.1:1"}}) {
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
