// Log lines written by their own thread: nothing lost or reordered, an urgent line out
// before Add returns behind every line queued before it, a quiet one out soon after.
// stderr is a pipe for the length of each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/LineWriter.h"

namespace {

class LineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    // Large enough for every line a test writes, so a writer never waits for the reader.
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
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
};

TEST_F(LineWriterTest, AnUrgentLineIsOutBeforeAddReturnsBehindEveryEarlierLine) {
  platform::LineWriter writer;
  writer.Add(-1, "", "one\n", false);
  writer.Add(-1, "", "two\n", false);
  writer.Add(-1, "", "error\n", true);
  std::string text = Written();
  // The writer thread may have taken the first lines already, in their own write.
  EXPECT_EQ(text, "one\ntwo\nerror\n");
  writer.Close();
}

TEST_F(LineWriterTest, AQuietLineIsWrittenWithoutAnotherCall) {
  platform::LineWriter writer;
  writer.Add(-1, "", "quiet\n", false);
  EXPECT_EQ(NextWritten(), "quiet\n");
  writer.Add(-1, "", "later\n", false);
  EXPECT_EQ(NextWritten(), "later\n");
  writer.Close();
}

TEST_F(LineWriterTest, AQuietLineAfterAnUrgentOneIsStillWritten) {
  platform::LineWriter writer;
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
  platform::LineWriter writer;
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

}  // namespace
