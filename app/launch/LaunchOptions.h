// The launcher's options: where the device's files live, which host folders stand for
// its media folders, how its screen is reached, and logging. The system's own settings
// stay in the preferences store.
#pragma once

#include <optional>
#include <string>

#include "os/log/log.h"

namespace app {

struct LaunchOptions {
  std::string root;  // the device root
  std::optional<std::string> camera;
  std::optional<std::string> photos;
  std::optional<std::string> music;
  std::optional<std::string> downloads;
  std::optional<std::string> playlists;
  std::optional<std::string> transfers;
  std::string screen = "127.0.0.1:9033";
  bool noScreen = false;
  bool start = false;
  std::optional<std::string> deviceName;
  os::Level logLevel = os::Level::Info;
  bool logStderr = false;
};

// Parses the command line. On --help, --version or an error, prints what fits and
// returns nothing with the process's exit status in *exitStatus.
std::optional<LaunchOptions> ParseLaunchOptions(int argc, char** argv, int* exitStatus);

// Applies the options: log settings, device root, mounts and the
// device name override.
void ApplyLaunchOptions(const LaunchOptions& options);

}  // namespace app
