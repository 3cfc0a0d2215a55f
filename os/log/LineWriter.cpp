#include "os/log/LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

namespace os {
namespace {

constexpr auto kForever = std::chrono::steady_clock::time_point::max();
// While the writer has no deadline, it looks this often whether Close has set one.
constexpr int kPollSliceMs = 100;

// A descriptor for stderr on which a write never blocks. A pipe or a terminal is opened
// again, so O_NONBLOCK stays off the description the process shares with its parent; a
// socket (the journal's) is written with MSG_DONTWAIT instead, a file never blocks.
int OpenStderrForWrites(const struct stat& out) {
  if (S_ISFIFO(out.st_mode) || S_ISCHR(out.st_mode)) {
    const int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
  }
  return STDERR_FILENO;
}

}  // namespace

LineWriter::LineWriter(std::function<std::string(std::string_view line)> frameForStderr)
    : frameForStderr_(std::move(frameForStderr)) {}

void LineWriter::Add(int priority, std::string_view line, std::string_view stderrText, bool urgent) {
  std::optional<Batch> now;  // no writer thread: the caller writes
  {
    std::lock_guard lock(mutex_);
    const size_t bytes = (priority >= 0 ? line.size() : 0) + stderrText.size();
    if (queuedBytes_ + bytes > kMaxQueuedBytes) {
      ++dropped_;
      return;
    }
    queuedBytes_ += bytes;
    ++added_;
    // The writer waits for a first line, then only for an urgent one or the end of its
    // gathering spell: any other line would wake it for nothing (a thread switch a line).
    const bool first = syslogLines_.empty() && stderrText_.empty();
    if (priority >= 0) syslogLines_.push_back({priority, std::string(line)});
    stderrText_ += stderrText;
    if (!started_ && !closed_) {
      started_ = true;
      try {
        writer_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        writerEnded_ = true;  // no thread: each line is written as it comes
      }
    }
    urgent_ = urgent_ || urgent;
    if (writerEnded_) {
      now = Take();
    } else if (first || urgent) {
      wake_.notify_one();
    }
  }
  if (now) Write(*now, std::chrono::steady_clock::now() + kClosePatience);
}

LineWriter::~LineWriter() {
  Close();
  if (writer_.joinable()) writer_.join();
}

uint64_t LineWriter::Dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void LineWriter::Flush() {
  const auto deadline = std::chrono::steady_clock::now() + kClosePatience;
  std::unique_lock lock(mutex_);
  if (!started_ || writerEnded_) return;  // lines are written as they come
  const uint64_t target = added_;
  urgent_ = true;
  wake_.notify_one();
  drained_.wait_until(lock, deadline, [&] { return written_ >= target || writerEnded_; });
}

void LineWriter::Close() {
  const auto deadline = std::chrono::steady_clock::now() + kClosePatience;
  std::unique_lock lock(mutex_);
  closed_ = true;
  wake_.notify_all();
  if (started_ && !writerEnded_) {
    // The writer drains the queue, with the deadline, and ends.
    drained_.wait_until(lock, deadline, [&] { return writerEnded_; });
    return;
  }
  writerEnded_ = true;
  Batch batch = Take();
  lock.unlock();
  Write(batch, deadline);
}

LineWriter::Batch LineWriter::Take() {
  Batch batch;
  batch.syslogLines.swap(syslogLines_);
  batch.stderrText.swap(stderrText_);
  queuedBytes_ = 0;
  urgent_ = false;
  if (dropped_ > droppedTold_) batch.dropped = dropped_;
  batch.upTo = added_;
  return batch;
}

void LineWriter::Write(const Batch& batch, std::chrono::steady_clock::time_point deadline) {
  std::lock_guard inOrder(writeMutex_);
  for (const SyslogLine& line : batch.syslogLines) syslog(line.priority, "%s", line.text.c_str());
  const bool toStderr = !batch.stderrText.empty();
  if (!WriteStderr(batch.stderrText, deadline) || batch.dropped == 0) return;
  // The total so far, so a notice repeated after a failed one counts nothing twice.
  const std::string notice =
      "Log lines dropped so far: " + std::to_string(batch.dropped) + " (the log's reader did not keep up)";
  syslog(LOG_ERR, "%s", notice.c_str());
  if (toStderr && frameForStderr_ && !WriteStderr(frameForStderr_(notice), deadline)) return;
  std::lock_guard lock(mutex_);
  droppedTold_ = std::max(droppedTold_, batch.dropped);
}

bool LineWriter::WriteStderr(std::string_view text, std::chrono::steady_clock::time_point deadline) {
  // Opened again whenever stderr is another file than last time (dup2 over it).
  struct stat now {};
  if (fstat(STDERR_FILENO, &now) != 0) return false;
  if (now.st_dev != stderrFile_.st_dev || now.st_ino != stderrFile_.st_ino || stderrOut_ < 0) {
    if (stderrOut_ > STDERR_FILENO) close(stderrOut_);
    stderrOut_ = OpenStderrForWrites(now);
    stderrFile_ = now;
  }
  const unsigned kind = now.st_mode & S_IFMT;
  while (!text.empty()) {
    // A pipe takes a write of up to PIPE_BUF bytes whole or not at all: pieces of whole
    // lines that size leave no line cut short when the rest has to be given up.
    std::string_view piece = text;
    if (kind == S_IFIFO && piece.size() > PIPE_BUF) {
      size_t end = piece.rfind('\n', PIPE_BUF - 1);
      if (end == std::string_view::npos) end = piece.find('\n');  // one long line
      if (end != std::string_view::npos) piece = piece.substr(0, end + 1);
    }
    const ssize_t count = kind == S_IFSOCK ? send(stderrOut_, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                           : write(stderrOut_, piece.data(), piece.size());
    if (count > 0) {
      text.remove_prefix(static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // Full: wait for room, until the deadline (which Close may bring forward).
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(mutex_);
        if (closed_ && deadline == kForever) deadline = now + kClosePatience;
      }
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      struct pollfd room {
        stderrOut_, POLLOUT, 0
      };
      if (poll(&room, 1, static_cast<int>(std::min<long long>(left + 1, kPollSliceMs))) != 0) break;
    }
  }
  return true;
}

void LineWriter::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closed_ || !syslogLines_.empty() || !stderrText_.empty(); });
    // Lines that follow soon after share this write; an urgent one goes at once.
    if (!closed_ && !urgent_) wake_.wait_for(lock, kGather, [&] { return closed_ || urgent_; });
    const bool closing = closed_;
    Batch batch = Take();
    const uint64_t upTo = batch.upTo;
    lock.unlock();
    Write(batch, kForever);
    lock.lock();
    written_ = upTo;
    drained_.notify_all();
    if (closing && syslogLines_.empty() && stderrText_.empty()) break;
  }
  writerEnded_ = true;
  drained_.notify_all();
}

}  // namespace os
