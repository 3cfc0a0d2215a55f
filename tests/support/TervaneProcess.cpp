/*
 * Starts the program with its output on a pipe and lets a reader thread append that output to
 * log_. Waiting calls sleep on grown_ until the text they want arrives or the output ends. The
 * process's end is watched through a pidfd, which can be polled with a limit.
 */
#include "tests/support/TervaneProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TervaneProcess::TervaneProcess(const std::string& binary, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> all{binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // The pointers refer to the strings in `all`, which must stay unchanged until execv; the array
  // is built before fork so the child has little left to do.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDERR_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent's write end must go, or read would not report the end of output after the child
  // exits.
  close(fds[1]);
  output_ = fds[0];
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      {
        // The lock is released before read, which can block for long; holding it would stall the
        // waiters and PauseReading.
        std::unique_lock lock(mutex_);
        grown_.wait(lock, [&] { return !paused_; });
      }
      const ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) break;
      std::lock_guard lock(mutex_);
      log_.append(buffer, static_cast<size_t>(count));
      grown_.notify_all();
    }
    std::lock_guard lock(mutex_);
    outputEnded_ = true;
    grown_.notify_all();
  });
}

TervaneProcess::~TervaneProcess() {
  // A paused reader would sleep on and the join below would hang.
  ResumeReading();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) close(output_);
  if (pidfd_ >= 0) close(pidfd_);
}

bool TervaneProcess::WaitForLog(const std::string& fragment, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // The wait also ends when the output does, so the fragment is looked for once more.
  return grown_.wait_for(lock, limit, [&] { return log_.find(fragment) != std::string::npos || outputEnded_; }) &&
         log_.find(fragment) != std::string::npos;
}

bool TervaneProcess::WaitForLogAfter(size_t from, const std::string& fragment, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  auto found = [&] { return log_.size() > from && log_.find(fragment, from) != std::string::npos; };
  return grown_.wait_for(lock, limit, [&] { return found() || outputEnded_; }) && found();
}

size_t TervaneProcess::LogSize() {
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::string TervaneProcess::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void TervaneProcess::PauseReading() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TervaneProcess::ResumeReading() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  grown_.notify_all();
}

void TervaneProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

std::optional<int> TervaneProcess::WaitForExit(std::chrono::seconds limit) {
  if (pid_ <= 0) return std::nullopt;
  struct pollfd ended {
    pidfd_, POLLIN, 0
  };
  int status = 0;
  if (pidfd_ < 0 || poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
  }
  waitpid(pid_, &status, 0);
  // Forgetting the reaped pid keeps Signal and the destructor from reaching another process that
  // was given the same number.
  pid_ = -1;
  ResumeReading();
  // After the join the log holds the output to its end.
  if (reader_.joinable()) reader_.join();
  return status;
}

int TervaneProcess::EndWith(int signal) {
  Signal(signal);
  std::optional<int> status = WaitForExit();
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace testing_support
