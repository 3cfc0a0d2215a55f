// Log lines written by their own thread: nothing lost or reordered, an urgent line out
// at once behind every line queued before it, a quiet one out soon after; a reader that
// stops reading costs lines, counted and told, never a caller's wait or the exit.
// stderr is a pipe for the length of each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/log/LineWriter.h"

namespace {

class LineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    // Large enough for every line a test writes, so a writer never waits for the reader.
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
    pipeSize_ = fcntl(pipe_[1], F_GETPIPE_SZ);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
  }
  void TearDown() override {
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // What has reached stderr so far, without waiting.
  std::string Written() {
    std::string text;
    char buffer[65536];
    pollfd ready{pipe_[0], POLLIN, 0};
    while (poll(&ready, 1, 0) == 1) {
      ssize_t count = read(pipe_[0], buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text;
  }
  // Waits for the next bytes to reach stderr (at most 10 s).
  std::string NextWritten() {
    pollfd ready{pipe_[0], POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) return "";
    return Written();
  }

  int pipe_[2] = {-1, -1};
  int savedStderr_ = -1;
  int pipeSize_ = 0;
};

TEST_F(LineWriterTest, AnUrgentLineIsOutBehindEveryEarlierLine) {
  os::LineWriter writer;
  writer.Add(-1, "", "one\n", false);
  writer.Add(-1, "", "two\n", false);
  writer.Add(-1, "", "error\n", true);
  std::string text = NextWritten();
  while (!text.ends_with("error\n")) {
    std::string more = NextWritten();
    ASSERT_FALSE(more.empty()) << text;
    text += more;
  }
  EXPECT_EQ(text, "one\ntwo\nerror\n");
  writer.Close();
}

TEST_F(LineWriterTest, AQuietLineIsWrittenWithoutAnotherCall) {
  os::LineWriter writer;
  writer.Add(-1, "", "quiet\n", false);
  EXPECT_EQ(NextWritten(), "quiet\n");
  writer.Add(-1, "", "later\n", false);
  EXPECT_EQ(NextWritten(), "later\n");
  writer.Close();
}

TEST_F(LineWriterTest, AQuietLineAfterAnUrgentOneIsStillWritten) {
  os::LineWriter writer;
  // The urgent line writes what the woken writer thread came for before it runs; the
  // writer must still be woken for the next quiet line.
  for (int i = 0; i < 100; ++i) {
    writer.Add(-1, "", "quiet\n", false);
    writer.Add(-1, "", "urgent\n", true);
    writer.Add(-1, "", "next\n", false);
    std::string text = Written();
    while (!text.ends_with("next\n")) {
      std::string more = NextWritten();
      ASSERT_FALSE(more.empty()) << "round " << i << ": the last line was never written";
      text += more;
    }
    ASSERT_EQ(text, "quiet\nurgent\nnext\n");
  }
  writer.Close();
}

TEST_F(LineWriterTest, LinesFromManyThreadsKeepEachThreadsOrder) {
  os::LineWriter writer;
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      for (int i = 0; i < kLines; ++i) {
        writer.Add(-1, "", std::to_string(t) + " " + std::to_string(i) + "\n", i % 500 == 499);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  writer.Close();
  std::string text = Written();
  std::vector<int> next(kThreads, 0);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a line cut short";
    const std::string line = text.substr(start, end - start);
    const int thread = std::stoi(line);
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(std::stoi(line.substr(line.find(' ') + 1)), next[thread]) << line;
    ++next[thread];
    start = end + 1;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LineWriterTest, AReaderThatStopsCostsLinesNeverAWait) {
  // Nobody reads the pipe: callers go on at once and the queue stays bounded.
  os::LineWriter writer([](std::string_view line) { return "framed " + std::string(line) + "\n"; });
  const std::string line(1000, 'x');
  const auto start = std::chrono::steady_clock::now();
  constexpr int kLines = 5000;  // several times the pipe and the queue together
  for (int i = 0; i < kLines; ++i) writer.Add(-1, "", line + "\n", i % 100 == 0);
  const uint64_t dropped = writer.Dropped();
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, static_cast<uint64_t>(kLines));
  // Close gives up on the reader after its patience rather than waiting for it.
  writer.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // Once the reader reads again, the lines written are whole and the loss is told.
  writer.Add(-1, "", "after\n", true);
  const std::string notice = "framed Log lines dropped so far: " + std::to_string(dropped);
  std::string text;
  for (std::string more = NextWritten(); !more.empty(); more = NextWritten()) {
    text += more;
    if (text.find(notice) != std::string::npos) break;
  }
  EXPECT_NE(text.find("after\n"), std::string::npos);
  EXPECT_NE(text.find(notice), std::string::npos);
  for (size_t line = 0; line < text.size();) {
    const size_t end = text.find('\n', line);
    ASSERT_NE(end, std::string::npos);
    const std::string whole = text.substr(line, end - line);
    EXPECT_TRUE(whole == std::string(1000, 'x') || whole == "after" || whole.starts_with("framed ")) << whole.size();
    line = end + 1;
  }
}

}  // namespace
