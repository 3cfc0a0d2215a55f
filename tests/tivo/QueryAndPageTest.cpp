// The QueryContainer parameters as the dispatch reads them, and the page a query shows.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tivo/ContainerQuery.h"
#include "tivo/Page.h"

namespace {

// ItemCount comes first as -8 and then as 12, and 12 is kept. Container, anchor and filter keep
// their percent escapes, and the unrelated Width is passed over.
TEST(ContainerQueryTest, ReadsEveryParameterAndTheLastOfANameWins) {
  ContainerQuery query =
      ContainerQuery::FromParameters({"Command=QueryContainer", "Container=Photos%20on%20X/Trip", "ItemCount=-8",
                                      "AnchorItem=a%20b", "AnchorOffset=3", "Recurse=Yes", "SortOrder=Random",
                                      "RandomSeed=42", "RandomStart=s", "Filter=image%2F*", "ItemCount=12", "Width=7"});
  EXPECT_EQ(query.container, "Photos%20on%20X/Trip");
  EXPECT_EQ(query.itemCount, 12);
  EXPECT_EQ(query.anchorItem, "a%20b");
  EXPECT_EQ(query.anchorOffset, 3);
  EXPECT_TRUE(query.recursive);
  EXPECT_TRUE(query.shuffled());
  EXPECT_EQ(query.randomSeed, 42);
  EXPECT_EQ(query.randomStart, "s");
  EXPECT_EQ(query.filter, "image%2F*");
}

// Values are matched with their case: `yes` and `random` do not count as `Yes` and `Random`. A
// number that cannot be read gives 0, and an absent text stays distinct from an empty one.
TEST(ContainerQueryTest, AbsentOrMalformedValuesKeepTheirDefaults) {
  ContainerQuery query =
      ContainerQuery::FromParameters({"Command=QueryContainer", "Recurse=yes", "ItemCount=abc", "SortOrder=random"});
  EXPECT_EQ(query.container, std::nullopt);
  EXPECT_EQ(query.itemCount, 0);
  EXPECT_FALSE(query.recursive);
  EXPECT_FALSE(query.shuffled());
  EXPECT_EQ(query.anchorItem, std::nullopt);
}

// The query runs from the first question mark to the next, so `z=3` is dropped, while the empty
// piece between the two ampersands is kept. Without a question mark there are no parameters.
TEST(ContainerQueryTest, FileQueryAndTheQueryOfATarget) {
  FileQuery file = FileQuery::FromParameters(QueryParameters("/p/a.jpg?Width=640&Height=x&Rotation=-90&Width=320"));
  EXPECT_EQ(file.width, 320);
  EXPECT_EQ(file.height, 0);
  EXPECT_EQ(file.rotation, -90);
  EXPECT_EQ(QueryParameters("/TiVoConnect"), std::vector<std::string>{});
  EXPECT_EQ(QueryParameters("/a?x=1&&y=2?z=3"), (std::vector<std::string>{"x=1", "", "y=2"}));
}

TEST(ContainerQueryTest, FilterFormsThatLeaveFoldersOut) {
  struct Case {
    std::optional<std::string> filter;
    bool audioOnly;
  };
  const Case cases[] = {
      {"audio/*", true},
      {"audio%2F*", true},
      {"audio%2f*", true},
      {"AUDIO%2F*", true},
      {"audio/mpeg", true},
      {"audio/*,image/*", true},
      {"x-container/folder,audio/*", false},
      {"x-tivo-container/folder,audio%2F*", false},
      {"x-container%2Ffolder%2Caudio%2F*", false},
      {"*/*", false},
      {"image/*", false},
      {"audio", false},
      {"audiobook/*", false},
      {"audio%2", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    ContainerQuery query;
    query.filter = c.filter;
    EXPECT_EQ(query.filtersOutFolders("audio"), c.audioOnly) << c.filter.value_or("<absent>");
  }
}

struct PageCase {
  const char* name;
  int itemCount;
  int anchorOffset;
  bool anchorSought;
  // Empty while anchorSought is true means the anchor was looked for and not found, which differs
  // from a query without an anchor.
  std::optional<int64_t> anchorIndex;
  int64_t start;
  int64_t count;
};

// GoogleTest uses this overload to show a failing case by its name instead of its raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageOfTest : public testing::TestWithParam<PageCase> {};

// A list of 10 entries.
TEST_P(PageOfTest, StartAndCount) {
  const PageCase& c = GetParam();
  ContainerQuery query;
  query.itemCount = c.itemCount;
  query.anchorOffset = c.anchorOffset;
  // Going forward, the page starts one past the anchor, moved by the offset and not below 0:
  // anchor 5 with offset -2 gives 5 + 1 - 2 = 4. Going backwards, the page ends with the anchor
  // itself: -3 from anchor 5 shows entries 3, 4 and 5.
  Page page = PageOf(query, 10, c.anchorSought, c.anchorIndex);
  EXPECT_EQ(page.start, c.start);
  EXPECT_EQ(page.count, c.count);
  EXPECT_EQ(page.total, 10);
  EXPECT_EQ(page.anchorFound, c.anchorSought && c.anchorIndex.has_value());
}

// The last two rows need arithmetic wider than int: INT_MIN has no positive int counterpart, and 9
// + 1 + INT_MAX lies past the int range. In the last row the start is left beyond the list and the
// count is 0. An anchor that is not found starts at the total, 10, also with nothing to show.
INSTANTIATE_TEST_SUITE_P(
    Table, PageOfTest,
    testing::Values(PageCase{"AllWithoutAnchor", 0, 0, false, std::nullopt, 0, 10},
                    PageCase{"FirstFour", 4, 0, false, std::nullopt, 0, 4},
                    PageCase{"OffsetIgnoredWithoutAnchor", 4, 5, false, std::nullopt, 0, 4},
                    PageCase{"AfterTheAnchor", 4, 0, true, 2, 3, 4},
                    PageCase{"AfterTheAnchorMovedByTheOffset", 4, -2, true, 5, 4, 4},
                    PageCase{"OffsetBeforeTheStartClamps", 4, -100, true, 2, 0, 4},
                    PageCase{"CountPastTheEndIsCut", 50, 0, true, 7, 8, 2},
                    PageCase{"AnchorNotFoundGivesNothing", 4, 0, true, std::nullopt, 10, 0},
                    PageCase{"BackwardsFromTheAnchor", -3, 0, true, 5, 3, 3},
                    PageCase{"BackwardsPastTheStartClamps", -8, 0, true, 2, 0, 8},
                    PageCase{"BackwardsWithoutAnchorFromTheStart", -3, 0, false, std::nullopt, 0, 3},
                    PageCase{"ExtremeCountsDoNotOverflow", INT_MIN, INT_MAX, true, 9, 0, 10},
                    PageCase{"ExtremeOffsetDoesNotOverflow", INT_MAX, INT_MAX, true, 9, int64_t{INT_MAX} + 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
