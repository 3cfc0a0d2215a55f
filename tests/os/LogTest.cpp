// A logged line is formatted whole, whatever its length: short lines are formatted in
// place, longer ones again into a buffer of their own; on stderr each line gets its time
// and level in front.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "os/log/log.h"
#include "tests/support/LogCapture.h"

namespace {

// Now, local time, to the second, as the log writes it.
// The clock the log reads (std::time may lag it by a tick, across a second's edge).
std::string LocalSecond() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm local {};
  localtime_r(&now, &local);
  char text[24];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

TEST(LogTest, ALineOfAnyLengthIsLoggedWhole) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{500}, size_t{511}, size_t{512}, size_t{513}, size_t{20000}}) {
    testing_support::LogCapture log;
    std::string text(length, 'x');
    for (size_t i = 0; i < length; i += 97) text[i] = static_cast<char>('a' + i % 26);
    os::Log(os::Level::Info, "[%s] %d", text.c_str(), 7);
    ASSERT_EQ(log.Lines().size(), 1u) << length;
    EXPECT_EQ(log.Lines()[0].text, "[" + text + "] 7") << length;
  }
}

TEST(LogTest, StderrLinesCarryTheirTimeAndLevel) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fileno(file), STDERR_FILENO), 0);
  os::SetLogToStderr(true);
  const std::string before = LocalSecond();
  const std::string lengths[] = {"", "x", std::string(511, 'y'), std::string(600, 'z'), std::string(20000, 'w')};
  for (const std::string& text : lengths) os::Log(os::Level::Info, "<%s>", text.c_str());
  os::Log(os::Level::Error, "last");
  os::DrainLog();
  os::SetLogToStderr(false);
  const std::string after = LocalSecond();
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::rewind(file);
  std::string written;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) written.append(buffer, count);
  std::fclose(file);
  std::istringstream lines(written);
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Tervane\[(info|error)\] )");
  std::vector<std::pair<std::string, std::string>> expected;  // level, text
  for (const std::string& text : lengths) expected.emplace_back("info", "<" + text + ">");
  expected.emplace_back("error", "last");
  std::string line;
  for (const auto& [level, text] : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing: " << text.substr(0, 40);
    std::smatch frame;
    ASSERT_TRUE(std::regex_search(line, frame, stamp, std::regex_constants::match_continuous)) << line.substr(0, 60);
    EXPECT_EQ(frame[1].str(), level);
    const std::string second = line.substr(0, before.size());
    EXPECT_TRUE(before <= second && second <= after) << second << " not in " << before << " .. " << after;
    EXPECT_EQ(line.substr(static_cast<size_t>(frame.length())), text);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line.substr(0, 60);
}

}  // namespace
