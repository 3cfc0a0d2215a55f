// The real tervane binary in a child process, with its log (stderr) collected so a test
// can wait for a line, and a clean end by signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class TervaneProcess {
 public:
  // Starts tervane with `args` plus --log-stderr --log-level debug.
  explicit TervaneProcess(const std::vector<std::string>& args);
  // Ends the process (SIGKILL) if it is still running.
  ~TervaneProcess();
  TervaneProcess(const TervaneProcess&) = delete;
  TervaneProcess& operator=(const TervaneProcess&) = delete;

  // True once a log line containing `fragment` has appeared (waits up to `limit`).
  bool WaitForLog(const std::string& fragment, std::chrono::seconds limit = std::chrono::seconds(20));
  std::string Log();
  // Sends `signal` and returns the exit status (-1 when it did not end normally).
  int EndWith(int signal);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::mutex mutex_;  // guards log_
  std::string log_;
  std::thread reader_;
};

}  // namespace e2e
