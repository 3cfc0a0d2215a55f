#include "platform/runloop/application.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/runloop/runloop.h"

namespace platform {
namespace {

// The signal handler's end of the self-pipe; the signal thread reads the other end.
int signalPipeWrite = -1;

sigset_t EndSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Runs on whichever thread has the signals unblocked: the signal thread, or a thread
// some library started with its own mask. Either way the signal thread hears of it.
extern "C" void NoteEndSignal(int signal) {
  int saved = errno;
  char byte = static_cast<char>(signal);
  [[maybe_unused]] ssize_t written = write(signalPipeWrite, &byte, 1);
  errno = saved;
}

// Waits for one byte on `fd` for at most `patience` (forever when negative). True when
// one came.
bool WaitForSignal(int fd, int patienceMs) {
  while (true) {
    struct pollfd wait {fd, POLLIN, 0};
    int ready = poll(&wait, 1, patienceMs);
    if (ready < 0 && errno == EINTR) continue;  // the handler ran on this thread
    if (ready <= 0) return false;
    char byte;
    ssize_t count = read(fd, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return count == 1;
  }
}

[[noreturn]] void EndNow(ApplicationDelegate& delegate) {
  delegate.applicationMustEndNow();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

void BlockEndSignals() {
  sigset_t signals = EndSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int ApplicationMain(ApplicationDelegate& delegate) {
  BlockEndSignals();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  signalPipeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = NoteEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  RunLoop& loop = RunLoop::Main();
  int signalPipeRead = fds[0];
  std::thread waiter([&loop, &delegate, signalPipeRead] {
    sigset_t signals = EndSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    WaitForSignal(signalPipeRead, -1);
    loop.Post([&loop, &delegate] {
      delegate.applicationWillTerminate();
      loop.Quit();
    });
    // The loop normally ends well within the patience and the process with it; this
    // thread only acts when the loop is stuck or a second signal insists.
    WaitForSignal(signalPipeRead, static_cast<int>(kTerminationPatience.count()));
    EndNow(delegate);
  });
  waiter.detach();

  loop.Post([&delegate] { delegate.applicationDidFinishLaunching(); });
  loop.Run();
  return 0;
}

}  // namespace platform
