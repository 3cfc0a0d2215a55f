#include "tests/support/LogCapture.h"

namespace testing_support {

LogCapture::LogCapture() {
  os::SetLogThreshold(os::Level::Debug);
  os::SetLogSink([this](os::Level level, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, text});
  });
}

LogCapture::~LogCapture() {
  os::SetLogSink({});
  os::SetLogThreshold(os::Level::Info);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so a caller can walk it without the lock while logging goes on.
  return lines_;
}

bool LogCapture::Has(os::Level level, const std::string& text) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_)
    if (line.level == level && line.text == text) return true;
  return false;
}

bool LogCapture::Contains(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_)
    if (line.text.find(fragment) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& line : lines_)
    if (line.text.find(fragment) != std::string::npos) ++count;
  return count;
}

}  // namespace testing_support
