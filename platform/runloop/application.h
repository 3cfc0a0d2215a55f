// The application loop: runs the main run loop on the calling thread, tells the
// delegate when launching has finished, and turns SIGINT and SIGTERM into the
// delegate's termination call before the loop ends.
#pragma once

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // Runs on the main run loop once the loop is running.
  virtual void applicationDidFinishLaunching() = 0;
  // Runs on the main run loop when the process is asked to end; the loop ends after it.
  virtual void applicationWillTerminate() = 0;
};

namespace platform {

// Blocks SIGINT and SIGTERM in every thread the process starts from here on, runs the
// main run loop until one of them arrives, and returns the exit status (0). Call it
// from main before any other thread is started.
int ApplicationMain(ApplicationDelegate& delegate);

}  // namespace platform
