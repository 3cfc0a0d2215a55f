// Log lines on their way to syslog and stderr. A thread of its own writes them, a batch
// at a time, so a connection never waits for the disk, the terminal or the syslog socket
// in the middle of a request; an urgent line (an error) is written before Add returns,
// after every line queued before it. Lines keep the order they were added in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class LineWriter {
 public:
  // Lines that follow each other within this span share one write.
  static constexpr std::chrono::milliseconds kGather{10};

  LineWriter() = default;
  // Close, then the writer thread ends.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues `line` for syslog at `priority` (none when negative) and `stderrText` for
  // stderr (nothing when empty).
  void Add(int priority, std::string_view line, std::string_view stderrText, bool urgent);
  // Writes every queued line now; from then on each line is written as it is added.
  void Close();

 private:
  struct SyslogLine {
    int priority;
    std::string text;
  };
  void WriteQueued();
  void Loop();

  std::mutex writeMutex_;  // one batch written at a time, so batches keep their order
  std::mutex mutex_;       // guards the fields below
  std::condition_variable wake_;
  std::vector<SyslogLine> syslogLines_;
  std::string stderrText_;
  bool writerIdle_ = false;
  bool closed_ = false;
  bool started_ = false;
  std::thread writer_;
};

}  // namespace platform
