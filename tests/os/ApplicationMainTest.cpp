// The application loop's end in a child process: an orderly end, a termination that gets
// stuck, and a second signal while it is stuck. The child reports each delegate call on a
// pipe; the parent sends the signals when the child is ready and waits for its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/runloop/application.h"

namespace {

class Reporting : public ApplicationDelegate {
 public:
  Reporting(int out, bool stuck) : out_(out), stuck_(stuck) {}
  void applicationDidFinishLaunching() override { Say('L'); }
  void applicationWillTerminate() override {
    Say('T');
    while (stuck_) std::this_thread::sleep_for(std::chrono::hours(1));  // a teardown that never ends
  }
  void applicationMustEndNow() override { Say('N'); }

 private:
  void Say(char what) { [[maybe_unused]] ssize_t written = write(out_, &what, 1); }
  int out_;
  bool stuck_;
};

struct Ending {
  std::string calls;  // the delegate calls, in order
  int status = -1;
};

// Runs ApplicationMain in a child; once it has launched, sends `signals` (spaced by the
// child's reports: the second goes after the termination began).
Ending RunApplication(bool stuck, int signals) {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    Reporting delegate(report[1], stuck);
    _exit(os::ApplicationMain(delegate));
  }
  close(report[1]);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  Ending ending;
  auto readCall = [&] {
    struct pollfd wait {
      report[0], POLLIN, 0
    };
    char call;
    if (poll(&wait, 1, 30000) == 1 && read(report[0], &call, 1) == 1) ending.calls += call;
  };
  readCall();  // launched
  kill(child, SIGTERM);
  if (signals > 1) {
    readCall();  // the termination began
    kill(child, SIGINT);
  }
  struct pollfd ended {
    pidfd, POLLIN, 0
  };
  if (poll(&ended, 1, 30000) != 1) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char call;
  while (read(report[0], &call, 1) == 1) ending.calls += call;
  close(report[0]);
  close(pidfd);
  return ending;
}

TEST(ApplicationMainTest, ASignalEndsTheLoopAfterTheTermination) {
  Ending ending = RunApplication(false, 1);
  EXPECT_EQ(ending.calls, "LT");
  EXPECT_EQ(ending.status, 0);
}

TEST(ApplicationMainTest, AStuckTerminationIsCutShortAfterThePatience) {
  Ending ending = RunApplication(true, 1);
  EXPECT_EQ(ending.calls, "LTN");
  EXPECT_EQ(ending.status, 0);
}

TEST(ApplicationMainTest, ASecondSignalEndsAStuckTerminationAtOnce) {
  Ending ending = RunApplication(true, 2);
  EXPECT_EQ(ending.calls, "LTN");
  EXPECT_EQ(ending.status, 0);
}

}  // namespace
