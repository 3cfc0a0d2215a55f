// Process entry: options, the device root, then the application loop.
#include <csignal>

#include "app/Tervane.h"
#include "platform/launch/LaunchOptions.h"
#include "platform/runloop/application.h"
#include "platform/fs/fs.h"

int main(int argc, char** argv) {
  // A send to a peer that has gone must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  int exitStatus = 0;
  auto options = platform::ParseLaunchOptions(argc, argv, &exitStatus);
  if (!options) return exitStatus;
  platform::ApplyLaunchOptions(*options);
  if (!platform::fs::PrepareDeviceRoot()) return 1;

  Tervane application;
  return platform::ApplicationMain(application);
}
