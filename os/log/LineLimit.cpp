/*
 * Decides under the mutex whether a line goes out or is only counted, then formats and logs it
 * with the mutex released.
 */
#include "os/log/LineLimit.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace os {

void LineLimit::Log(Level level, const char* format, ...) {
  if (!IsLogged(level)) return;
  uint64_t leftOut = 0;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // logged_ lets the first line through whatever the clock reads.
    if (logged_ && now - last_ < interval_) {
      ++leftOut_;
      return;
    }
    logged_ = true;
    last_ = now;
    leftOut = leftOut_;
    leftOut_ = 0;
  }
  char line[512];
  va_list args;
  va_start(args, format);
  // Text past 511 bytes is cut.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (leftOut == 0) {
    os::Log(level, "%s", line);
  } else {
    os::Log(level, "%s (%" PRIu64 " more like it left out)", line, leftOut);
  }
}

}  // namespace os
