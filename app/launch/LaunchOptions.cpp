#include "app/launch/LaunchOptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>

#include "os/device/device.h"
#include "os/fs/fs.h"

using os::Level;
using os::Log;

namespace app {
namespace {

std::string DefaultRoot() {
  // Read while the process still has one thread.
  const char* data = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
  if (data && *data) return std::string(data) + "/tervane/device";
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
  return std::string(home && *home ? home : ".") + "/.local/share/tervane/device";
}

}  // namespace

std::optional<LaunchOptions> ParseLaunchOptions(int argc, char** argv, int* exitStatus) {
  LaunchOptions options;
  options.root = DefaultRoot();
  std::string logLevel = "info";

  CLI::App app{"Tervane shares this computer's photos and music with TiVo recorders on the local network.", "tervane"};
  app.set_version_flag("--version", std::string("Tervane ") + TERVANE_VERSION);
  app.add_option("--root", options.root, "Device root: the folder that stands for the device's file system")
      ->capture_default_str();
  app.add_option("--camera", options.camera, "Host folder shared as the camera folder (DCIM)");
  app.add_option("--photos", options.photos, "Host folder shared as the photo library (one album per sub-folder)");
  app.add_option("--music", options.music, "Host folder shared as the music library");
  app.add_option("--downloads", options.downloads,
                 "Host folder shared as the downloads folder (audio files, in sub-folders)");
  app.add_option("--playlists", options.playlists, "Host folder shared as the playlists folder");
  app.add_option("--transfers", options.transfers, "Host folder the recordings brought home from the TiVos go into");
  auto* screen =
      app.add_option("--screen", options.screen, "Address and port of the application screen")->capture_default_str();
  auto* noScreen = app.add_flag("--no-screen", options.noScreen, "Run without serving the application screen");
  screen->excludes(noScreen);
  app.add_flag("--start", options.start, "Start the service once the application has launched");
  app.add_option("--device-name", options.deviceName, "Device name (default: the host name)");
  app.add_option("--log-level", logLevel, "Lowest level logged")
      ->check(CLI::IsMember({"debug", "info", "error"}))
      ->capture_default_str();
  app.add_flag("--log-stderr", options.logStderr, "Copy log lines to stderr");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    *exitStatus = app.exit(error);
    return std::nullopt;
  }
  os::ParseLevel(logLevel, &options.logLevel);
  *exitStatus = 0;
  return options;
}

void ApplyLaunchOptions(const LaunchOptions& options) {
  os::SetLogThreshold(options.logLevel);
  os::SetLogToStderr(options.logStderr || isatty(STDERR_FILENO));
  auto absolute = [](const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); };
  os::fs::SetDeviceRoot(absolute(options.root));
  os::fs::ClearMounts();
  auto mount = [&](std::string_view folder, const std::optional<std::string>& host) {
    if (host) os::fs::Mount(folder, absolute(*host));
  };
  mount(os::fs::kCameraFolder, options.camera);
  mount(os::fs::kPhotoLibraryFolder, options.photos);
  mount(os::fs::kMusicLibraryFolder, options.music);
  mount(os::fs::kDownloadsFolder, options.downloads);
  mount(os::fs::kPlaylistsFolder, options.playlists);
  mount(os::fs::kTransfersFolder, options.transfers);
  // A folder that cannot be read is said at once; the others are shared meanwhile, and
  // it is shared once it can be (a disk mounted later, say).
  for (std::string_view folder : os::fs::kSharedFolders) {
    if (!os::fs::IsMounted(folder)) continue;
    const std::string host = os::fs::HostPath(folder).value_or("");
    if (std::optional<std::string> problem = os::fs::FolderProblem(host)) {
      Log(Level::Error, "Cannot read %s (the %.*s): %s", host.c_str(),
          static_cast<int>(os::fs::SharedFolderRole(folder).size()), os::fs::SharedFolderRole(folder).data(),
          problem->c_str());
    }
  }
  if (options.deviceName) os::device::SetNameOverride(*options.deviceName);
}

}  // namespace app
