// Shared texts stand in for optional strings in the catalogues: absent and empty differ,
// copies share one block, and the block goes when its last holder does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text/SharedText.h"
#include "base/text/TextPool.h"

namespace {

using base::SharedText;
using base::TextPool;

TEST(SharedTextTest, KeepsAbsentApartFromEmptyAsAnOptionalDoes) {
  const SharedText absent;
  const SharedText fromNothing = std::optional<std::string>();
  const SharedText empty = "";
  const SharedText fromEmpty = std::optional<std::string>("");
  const SharedText withNul = std::string("a\0b", 3);

  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(fromNothing.has_value());
  EXPECT_TRUE(empty.has_value());
  EXPECT_TRUE(fromEmpty.has_value());
  EXPECT_EQ(absent, fromNothing);
  EXPECT_EQ(empty, fromEmpty);
  EXPECT_FALSE(absent == empty);
  // A string never equals absent text, not even the empty one.
  EXPECT_FALSE(absent == "");
  EXPECT_TRUE(empty == "");
  EXPECT_EQ(absent.value_or("fallback"), "fallback");
  EXPECT_EQ(empty.value_or("fallback"), "");
  EXPECT_STREQ(absent.c_str(), "");
  EXPECT_EQ(withNul.view(), std::string_view("a\0b", 3));
  EXPECT_EQ(withNul.c_str()[3], '\0');
}

TEST(SharedTextTest, CopiesShareOneBlockUntilTheLastGoes) {
  SharedText original = std::string(100, 'x');
  const char* bytes = original.c_str();
  {
    SharedText copy = original;
    SharedText assigned;
    assigned = copy;
    EXPECT_EQ(copy.c_str(), bytes);
    EXPECT_EQ(assigned.c_str(), bytes);
    EXPECT_EQ(original.UseCount(), 3u);
    assigned = assigned;  // NOLINT(clang-diagnostic-self-assign-overloaded): must keep the text
    EXPECT_EQ(assigned.view(), std::string(100, 'x'));
    SharedText moved = std::move(copy);
    EXPECT_FALSE(copy.has_value());  // NOLINT(bugprone-use-after-move): a moved-from text is absent
    EXPECT_EQ(original.UseCount(), 3u);
  }
  EXPECT_EQ(original.UseCount(), 1u);
  original = "other";
  EXPECT_EQ(original.view(), "other");
}

TEST(SharedTextTest, CountsCopiesMadeOnManyThreadsAtOnce) {
  const SharedText shared = "shared by every thread";
  std::vector<std::jthread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20'000; ++i) {
        // The copies are what is counted.
        SharedText copy = shared;   // NOLINT(performance-unnecessary-copy-initialization)
        SharedText another = copy;  // NOLINT(performance-unnecessary-copy-initialization)
        if (another.view() != "shared by every thread") ADD_FAILURE() << "text changed";
      }
    });
  }
  threads.clear();
  EXPECT_EQ(shared.UseCount(), 1u);
}

TEST(TextPoolTest, HoldsEachTextOnceAndForgetsTheUnused) {
  TextPool pool;
  const SharedText first = pool.Intern(SharedText("Abbey Road"));
  const SharedText second = pool.Intern(SharedText("Abbey Road"));
  const SharedText viewed = pool.Intern(std::string_view("Abbey Road"));
  EXPECT_EQ(first.c_str(), second.c_str());
  EXPECT_EQ(first.c_str(), viewed.c_str());
  EXPECT_FALSE(pool.Intern(SharedText()).has_value());
  EXPECT_TRUE(pool.Intern(SharedText("")).has_value());
  {
    const SharedText passing = pool.Intern(std::string_view("Let It Be"));
    EXPECT_EQ(pool.size(), 3u);
  }
  pool.DropUnused();
  // "" and "Let It Be" were held by the pool alone; "Abbey Road" is still in use.
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.Intern(std::string_view("Abbey Road")).c_str(), first.c_str());
}

}  // namespace
