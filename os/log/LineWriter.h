// Log lines on their way to syslog and stderr. A thread of its own writes them, a batch
// at a time, so no caller ever waits for the disk, the terminal, the journal or the
// syslog socket: a line that does not fit in the bounded queue (its reader has stopped
// reading) is dropped and counted, and once the writer catches up a line says how many
// were lost. An urgent line (an error) wakes the writer at once instead of after the
// gathering spell. Lines keep the order they were added in.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace os {

class LineWriter {
 public:
  // Lines that follow each other within this span share one write.
  static constexpr std::chrono::milliseconds kGather{10};
  // Bytes that may wait for the writer; beyond them lines are dropped.
  static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;
  // How long Close waits for a reader that does not read before it gives the rest up.
  static constexpr std::chrono::milliseconds kClosePatience{500};

  // `frameForStderr` turns a line of the writer's own (the count of dropped lines) into
  // its stderr form.
  explicit LineWriter(std::function<std::string(std::string_view line)> frameForStderr = {});
  // Close, then the writer thread ends.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues `line` for syslog at `priority` (none when negative) and `stderrText` for
  // stderr (nothing when empty). Never waits for the outputs.
  void Add(int priority, std::string_view line, std::string_view stderrText, bool urgent);
  // Returns once every line added before the call is written, or after kClosePatience.
  void Flush();
  // Writes every queued line, waiting at most kClosePatience for the outputs; from then
  // on each line is written as it is added, with the same patience.
  void Close();

  // Lines dropped so far because the queue was full.
  uint64_t Dropped();

 private:
  struct SyslogLine {
    int priority;
    std::string text;
  };
  struct Batch {
    std::vector<SyslogLine> syslogLines;
    std::string stderrText;
    uint64_t dropped = 0;  // the lines dropped so far, when some are not yet told
    uint64_t upTo = 0;     // the lines added before it was taken
  };
  // Takes what is queued; mutex_ held.
  Batch Take();
  // Writes a batch; stderr waits no later than `deadline` for room.
  void Write(const Batch& batch, std::chrono::steady_clock::time_point deadline);
  // Writes all of `text` to stderr without blocking on it; false once the deadline passed
  // first (or stderr failed) and the rest was dropped.
  bool WriteStderr(std::string_view text, std::chrono::steady_clock::time_point deadline);
  void Loop();

  const std::function<std::string(std::string_view)> frameForStderr_;
  std::mutex writeMutex_;  // one batch written at a time, so batches keep their order
  // stderr opened for writes that never block, and the file it was opened for; guarded by
  // writeMutex_.
  int stderrOut_ = -1;
  struct stat stderrFile_ {};
  std::mutex mutex_;  // guards the fields below
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::vector<SyslogLine> syslogLines_;
  std::string stderrText_;
  size_t queuedBytes_ = 0;
  uint64_t dropped_ = 0;
  uint64_t droppedTold_ = 0;
  uint64_t added_ = 0;    // lines queued since the start
  uint64_t written_ = 0;  // of those, the lines the writer has written
  bool urgent_ = false;
  bool closed_ = false;
  bool started_ = false;
  bool writerEnded_ = false;
  std::thread writer_;
};

}  // namespace os
