// Process entry: options, the device root, then the application loop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/Tervane.h"
#include "platform/fs/fs.h"
#include "platform/launch/LaunchOptions.h"
#include "platform/runloop/application.h"

int main(int argc, char** argv) {
  // Before anything can start a thread: only the signal thread ever takes these.
  platform::BlockEndSignals();
  // A send to a peer that has gone must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  int exitStatus = 0;
  auto options = platform::ParseLaunchOptions(argc, argv, &exitStatus);
  if (!options) return exitStatus;
  platform::ApplyLaunchOptions(*options);
  if (!platform::fs::PrepareDeviceRoot()) return 1;

  // The application object lives until the process ends, and the service's threads
  // may still be running then: the process ends without tearing anything down.
  std::optional<std::string> screen;
  if (!options->noScreen) screen = options->screen;
  auto* application = new Tervane(options->start, screen);
  exitStatus = platform::ApplicationMain(*application);
  std::fflush(nullptr);
  std::_Exit(exitStatus);
}
