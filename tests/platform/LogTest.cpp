// A logged line is formatted whole, whatever its length: short lines are formatted in
// place, longer ones again into a buffer of their own.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/log.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(LogTest, ALineOfAnyLengthIsLoggedWhole) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{500}, size_t{511}, size_t{512}, size_t{513}, size_t{20000}}) {
    testing_support::LogCapture log;
    std::string text(length, 'x');
    for (size_t i = 0; i < length; i += 97) text[i] = static_cast<char>('a' + i % 26);
    platform::Log(platform::Level::Info, "[%s] %d", text.c_str(), 7);
    ASSERT_EQ(log.Lines().size(), 1u) << length;
    EXPECT_EQ(log.Lines()[0].text, "[" + text + "] 7") << length;
  }
}

}  // namespace
