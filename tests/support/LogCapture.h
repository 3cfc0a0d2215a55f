// Captures the system log's lines (all levels) for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "os/log/log.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    os::Level level;
    std::string text;
  };
  std::vector<Line> Lines() const;
  // True when a line at `level` equals `text` exactly.
  bool Has(os::Level level, const std::string& text) const;
  // True when any line contains `fragment`.
  bool Contains(const std::string& fragment) const;
  // How many lines contain `fragment`.
  size_t Count(const std::string& fragment) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace testing_support
