// A log line that can come in floods (a host opening thousands of connections): at most
// one is written per interval, and the next one written says how many were left out.
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "os/log/log.h"

namespace os {

class LineLimit {
 public:
  explicit LineLimit(std::chrono::milliseconds interval = std::chrono::seconds(1)) : interval_(interval) {}

  // Logs the line unless one went out less than an interval ago; then it is only counted.
  void Log(Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;  // guards the fields below
  std::chrono::steady_clock::time_point last_{};
  bool logged_ = false;
  uint64_t leftOut_ = 0;
};

}  // namespace os
