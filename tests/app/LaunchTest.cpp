// The real binary: options, first launch, and the end on SIGINT or SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DeviceRoot.h"

namespace {

struct LaunchResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Starts tervane with `args`; when `signal` is set, sends it once "ready" was logged.
LaunchResult Launch(const std::vector<std::string>& args, int signalToSend = 0) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    std::vector<char*> argv{const_cast<char*>(TERVANE_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(TERVANE_BINARY, argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  LaunchResult run;
  char buffer[4096];
  ssize_t count;
  bool signalled = false;
  while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<size_t>(count));
    if (signalToSend && !signalled && run.output.find("Tervane ready") != std::string::npos) {
      kill(pid, signalToSend);
      signalled = true;
    }
  }
  close(pipeFds[0]);
  waitpid(pid, &run.status, 0);
  return run;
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

TEST(LaunchTest, BadOptionsFail) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--log-level", "loud"}, {"--music", "/no/such/folder"}, {"--unknown"},
           {"--no-screen", "--screen", "127.0.0.1:1"}}) {
    LaunchResult run = Launch(args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << args[0];
  }
}

TEST(LaunchTest, SignalSavesPreferencesAndExitsCleanly) {
  for (int signalToSend : {SIGTERM, SIGINT}) {
    testing_support::TempDeviceRoot root;
    std::string prefsFile = root.host() + "/var/mobile/Library/Preferences/com.marrowfen.Tervane.json";
    LaunchResult run = Launch({"--root", root.host(), "--device-name", "den", "--log-stderr", "--log-level", "debug"},
                     signalToSend);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("applicationWillTerminate.. saving prefs."), std::string::npos) << run.output;
    std::string stored = testing_support::ReadHostFile(prefsFile);
    EXPECT_NE(stored.find("\"Photos on den\""), std::string::npos) << stored;
  }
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
