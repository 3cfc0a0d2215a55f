// A program (the real tervane binary) in a child process, with its output collected so a
// test can wait for a line, and its end awaited with a limit instead of forever.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class TervaneProcess {
 public:
  // Runs `binary` with exactly `args`; stdout and stderr are collected together.
  TervaneProcess(const std::string& binary, const std::vector<std::string>& args);
  // Ends the process (SIGKILL) if it is still running.
  ~TervaneProcess();
  TervaneProcess(const TervaneProcess&) = delete;
  TervaneProcess& operator=(const TervaneProcess&) = delete;

  // True once the output holds `fragment`; false when the output ends or `limit` passes.
  bool WaitForLog(const std::string& fragment, std::chrono::seconds limit = std::chrono::seconds(30));
  // The same, for output that came after the first `from` bytes (a LogSize taken before).
  bool WaitForLogAfter(size_t from, const std::string& fragment, std::chrono::seconds limit = std::chrono::seconds(30));
  size_t LogSize();
  std::string Log();
  void Signal(int signal);
  // Stops taking the process's output, as a stalled terminal or journal does: once the
  // pipe is full its writes would block. ResumeReading (or the process's end) takes it again.
  void PauseReading();
  void ResumeReading();
  pid_t pid() const { return pid_; }
  // The wait status once the process has ended, or nothing when it has not ended within
  // `limit` (it is then killed, so a hung process fails the test instead of stalling it).
  std::optional<int> WaitForExit(std::chrono::seconds limit = std::chrono::seconds(30));
  // Sends `signal` and returns the exit status; -1 when it did not exit normally in time.
  int EndWith(int signal);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_ = -1;
  std::mutex mutex_;  // guards log_ and outputEnded_
  std::condition_variable grown_;
  std::string log_;
  bool outputEnded_ = false;
  bool paused_ = false;
  std::thread reader_;
};

}  // namespace testing_support
