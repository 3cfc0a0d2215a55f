// Process entry: options, the device root, then the application loop.
#include <csignal>
#include <optional>
#include <string>

#include "app/Tervane.h"
#include "app/decode/DecodeCommand.h"
#include "app/launch/LaunchOptions.h"
#include "os/fs/fs.h"
#include "os/memory/memory.h"
#include "os/runloop/application.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "decode") return app::RunDecode(argc - 1, argv + 1);
  // Before anything can start a thread: only the signal thread ever takes these.
  os::BlockEndSignals();
  os::memory::MapLargeBlocksApart();
  os::memory::ShareHeapsAmongThreads();
  // A send to a peer that has gone must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  int exitStatus = 0;
  auto options = app::ParseLaunchOptions(argc, argv, &exitStatus);
  if (!options) return exitStatus;
  app::ApplyLaunchOptions(*options);
  if (!os::fs::PrepareDeviceRoot()) return 1;

  std::optional<std::string> screen;
  if (!options->noScreen) screen = options->screen;
  Tervane application(options->start, screen);
  return os::ApplicationMain(application);
}
