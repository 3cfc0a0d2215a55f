#include "platform/runloop/application.h"

#include <csignal>
#include <pthread.h>

#include <thread>

#include "platform/runloop/runloop.h"

namespace platform {

int ApplicationMain(ApplicationDelegate& delegate) {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  // Blocked here, so every later thread inherits the mask and only the waiter sees them.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  RunLoop& loop = RunLoop::Main();
  std::thread waiter([&loop, &delegate, endSignals] {
    int received = 0;
    sigwait(&endSignals, &received);
    loop.Post([&loop, &delegate] {
      delegate.applicationWillTerminate();
      loop.Quit();
    });
  });
  waiter.detach();

  loop.Post([&delegate] { delegate.applicationDidFinishLaunching(); });
  loop.Run();
  return 0;
}

}  // namespace platform
