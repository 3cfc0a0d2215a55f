// The processors' times as /proc/stat gives them.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/processor/processor.h"

namespace {

using platform::processor::ParseTimes;
using platform::processor::Times;

TEST(ProcessorTest, ParsesTheFirstLineOfProcStat) {
  struct Case {
    std::string_view text;
    std::optional<Times> times;
  };
  const Case cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice: guest is inside user
      {"cpu  1138112 7764 340094 628861 3387 0 51080 7 5 0\ncpu0 1 2 3 4 5 6 7 8 9 10\n",
       Times{628861 + 3387, 1138112 + 7764 + 340094 + 628861 + 3387 + 51080 + 7}},
      {"cpu 1 2 3 4 5 6 7 8", Times{4 + 5, 36}},       // older kernels stop at steal
      {"cpu  1 2 3 4 5 6 7\ncpu0 8 9", std::nullopt},  // too few fields
      {"cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},        // not the total line
      {"cpu  1 2 x 4 5 6 7 8\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Times> times = ParseTimes(c.text);
    ASSERT_EQ(times.has_value(), c.times.has_value()) << c.text;
    if (!times) continue;
    EXPECT_EQ(times->idle, c.times->idle) << c.text;
    EXPECT_EQ(times->total, c.times->total) << c.text;
  }
}

TEST(ProcessorTest, ReadsThisMachinesTimes) {
  const std::optional<Times> first = platform::processor::ReadTimes();
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(first->total, 0u);
  EXPECT_LE(first->idle, first->total);
  const std::optional<Times> second = platform::processor::ReadTimes();
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(second->total, first->total);
  EXPECT_GE(second->idle, first->idle);
}

}  // namespace
