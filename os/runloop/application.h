// The application loop: runs the main run loop on the calling thread, tells the
// delegate when launching has finished, and turns SIGINT and SIGTERM into the
// delegate's termination call before the loop ends.
#pragma once

#include <chrono>

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // Runs on the main run loop once the loop is running.
  virtual void applicationDidFinishLaunching() = 0;
  // Runs on the main run loop when the process is asked to end; the loop ends after it.
  // Saves what must not be lost first, then stops and joins what runs, all within the
  // patience below.
  virtual void applicationWillTerminate() = 0;
  // Runs on the signal thread when the loop has not ended in time after a signal, or a
  // second signal arrived: saves what must not be lost, quickly and from any thread.
  // The process ends right after it, whatever the main loop is doing.
  virtual void applicationMustEndNow() = 0;
};

namespace os {

// How long an orderly end may take after the first signal before the delegate's
// applicationMustEndNow runs and the process ends anyway.
inline constexpr std::chrono::milliseconds kTerminationPatience{1500};

// Blocks SIGINT and SIGTERM in the calling thread, so every thread started from it later
// inherits the mask. Call it first thing in main, before any library can start a thread;
// ApplicationMain calls it too. Idempotent.
void BlockEndSignals();

// Ends the application as SIGTERM would, but with the exit status `status`: for a start
// that failed where nobody can retry it but the service manager. Any thread; async-signal
// safe. Does nothing before ApplicationMain runs.
void EndApplication(int status);

// Runs the main run loop until SIGINT or SIGTERM arrives (or EndApplication is called),
// then the delegate's applicationWillTerminate on the loop, joins its signal thread and
// returns the exit status (0, or EndApplication's). When the loop does not end within kTerminationPatience, or a second
// signal arrives, the delegate's applicationMustEndNow runs on the signal thread and the process exits at once, with
// the same status. Call it from main.
int ApplicationMain(ApplicationDelegate& delegate);

}  // namespace os
