#include "os/runloop/application.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "os/log/log.h"
#include "os/runloop/runloop.h"

namespace os {
namespace {

// The signal handler's end of the self-pipe; the signal thread reads the other end.
int signalPipeWrite = -1;
// What ApplicationMain returns: 0 unless EndApplication asked for another.
std::atomic<int> exitStatus{0};

sigset_t EndSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Every thread of ours keeps the signals blocked and the signal thread reads them from a
// signal descriptor. Should a library start a thread with its own mask, a signal that
// lands there runs this handler instead of ending the process, and the signal thread
// hears of it through the pipe.
extern "C" void NoteEndSignal(int signal) {
  int saved = errno;
  char byte = static_cast<char>(signal);
  [[maybe_unused]] ssize_t written = write(signalPipeWrite, &byte, 1);
  errno = saved;
}

enum class Wake { kSignal, kFinished, kTimeout };

// Waits up to `patienceMs` (forever when negative) for an end signal, taken either from
// the signal descriptor or from the handler's pipe, or for the word that the loop has
// finished on `finished`.
Wake WaitForSignal(int signals, int pipe, int finished, int patienceMs) {
  while (true) {
    struct pollfd wait[3] = {{signals, POLLIN, 0}, {pipe, POLLIN, 0}, {finished, POLLIN, 0}};
    int ready = poll(wait, 3, patienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Wake::kTimeout;
    if (wait[2].revents & POLLIN) return Wake::kFinished;
    if (wait[0].revents & POLLIN) {
      struct signalfd_siginfo info {};
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return Wake::kSignal;
    }
    if (wait[1].revents & POLLIN) {
      char byte;
      if (read(pipe, &byte, 1) == 1) return Wake::kSignal;
    }
  }
}

[[noreturn]] void EndNow(ApplicationDelegate& delegate) {
  delegate.applicationMustEndNow();
  FlushLog();
  std::fflush(nullptr);
  _exit(exitStatus);
}

}  // namespace

void EndApplication(int status) {
  exitStatus = status;
  if (signalPipeWrite < 0) return;
  const char byte = SIGTERM;
  [[maybe_unused]] ssize_t written = write(signalPipeWrite, &byte, 1);
}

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

  sigset_t endSignals = EndSignals();
  int signals = signalfd(-1, &endSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return 1;

  int finished = eventfd(0, EFD_CLOEXEC);
  if (finished < 0) return 1;

  RunLoop& loop = RunLoop::Main();
  int signalPipeRead = fds[0];
  std::jthread waiter([&loop, &delegate, signals, signalPipeRead, finished] {
    if (WaitForSignal(signals, signalPipeRead, finished, -1) == Wake::kFinished) return;
    loop.Post([&loop, &delegate] {
      delegate.applicationWillTerminate();
      loop.Quit();
    });
    // The loop normally ends well within the patience; this thread only acts when the
    // loop is stuck or a second signal insists.
    if (WaitForSignal(signals, signalPipeRead, finished, static_cast<int>(kTerminationPatience.count())) !=
        Wake::kFinished) {
      EndNow(delegate);
    }
  });

  loop.Post([&delegate] { delegate.applicationDidFinishLaunching(); });
  loop.Run();
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(finished, &one, sizeof one);
  waiter.join();
  close(finished);
  close(signals);
  return exitStatus;
}

}  // namespace os
