// Process entry: options, the device root, then the application loop.
#include <csignal>
#include <optional>
#include <string>

#include "app/Tervane.h"
#include "platform/fs/fs.h"
#include "platform/launch/LaunchOptions.h"
#include "platform/memory/memory.h"
#include "platform/runloop/application.h"

int main(int argc, char** argv) {
  // Before anything can start a thread: only the signal thread ever takes these.
  platform::BlockEndSignals();
  platform::memory::MapLargeBlocksApart();
  platform::memory::ShareHeapsAmongThreads();
  // A send to a peer that has gone must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  int exitStatus = 0;
  auto options = platform::ParseLaunchOptions(argc, argv, &exitStatus);
  if (!options) return exitStatus;
  platform::ApplyLaunchOptions(*options);
  if (!platform::fs::PrepareDeviceRoot()) return 1;

  std::optional<std::string> screen;
  if (!options->noScreen) screen = options->screen;
  Tervane application(options->start, screen);
  return platform::ApplicationMain(application);
}
