/*
 * Runs the tervane binary as a child whose stdout and stderr share one pipe, which a reader thread
 * drains into a mutex-guarded log. WaitForLog searches copies of that log every 20 ms. EndWith and
 * the destructor signal and reap the child before joining the reader, whose loop lasts until the
 * pipe closes.
 */
#include "tests/e2e/TervaneProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

TervaneProcess::TervaneProcess(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDERR_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    std::vector<std::string> all{TERVANE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--log-stderr", "--log-level", "debug"});
    std::vector<char*> argv;
    // argv borrows the strings' buffers, so `all` must not change from here on.
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(TERVANE_BINARY, argv.data());
    _exit(127);
  }
  // While the parent held this write end, the reader would never see end of file and joining it
  // would hang.
  close(fds[1]);
  output_ = fds[0];
  reader_ = std::thread([this] {
    char buffer[4096];
    ssize_t count;
    while ((count = read(output_, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      log_.append(buffer, static_cast<size_t>(count));
    }
  });
}

TervaneProcess::~TervaneProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) close(output_);
}

bool TervaneProcess::WaitForLog(const std::string& fragment, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Log().find(fragment) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string TervaneProcess::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

int TervaneProcess::EndWith(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Keeps the destructor from signalling a pid that has been reaped.
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
