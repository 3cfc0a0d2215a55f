#include "platform/log/LineWriter.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

void LineWriter::Add(int priority, std::string_view line, std::string_view stderrText, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (priority >= 0) syslogLines_.push_back({priority, std::string(line)});
    stderrText_ += stderrText;
    if (!urgent && !closed_) {
      if (!started_) {
        started_ = true;
        try {
          writer_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
          closed_ = true;  // no thread: each line is written as it comes
        }
      }
      if (writerIdle_) {
        writerIdle_ = false;
        wake_.notify_one();
      }
      if (!closed_) return;
    }
  }
  WriteQueued();
}

LineWriter::~LineWriter() {
  Close();
  if (writer_.joinable()) writer_.join();
}

void LineWriter::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }
  WriteQueued();
}

void LineWriter::WriteQueued() {
  std::lock_guard inOrder(writeMutex_);
  std::vector<SyslogLine> lines;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    lines.swap(syslogLines_);
    text.swap(stderrText_);
  }
  for (const SyslogLine& line : lines) syslog(line.priority, "%s", line.text.c_str());
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // nowhere to write: the lines are dropped
    written += static_cast<size_t>(count);
  }
}

void LineWriter::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Idle whenever it waits for lines: an urgent line may have taken the ones it was
    // woken for, and the next line must wake it again.
    while (!closed_ && syslogLines_.empty() && stderrText_.empty()) {
      writerIdle_ = true;
      wake_.wait(lock);
    }
    writerIdle_ = false;
    if (closed_) return;
    // Lines that follow soon after share this write.
    wake_.wait_for(lock, kGather, [&] { return closed_; });
    lock.unlock();
    WriteQueued();
    lock.lock();
  }
}

}  // namespace platform
