// The order a listing is asked for: the SortOrder's keys as TiVos write them, and where
// each entry of a listing's own order (folders and items each by title) then goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tivo/ContainerQuery.h"
#include "tivo/ListingOrder.h"

namespace {

using Field = SortKey::Field;

TEST(ListingOrderTest, SortKeysAsTiVosWriteThem) {
  struct Case {
    const char* sortOrder;
    std::vector<SortKey> keys;
  };
  const Case cases[] = {
      {"Title", {{Field::kTitle, false}}},
      {"Type,Title", {{Field::kType, false}, {Field::kTitle, false}}},
      {"Type%2CTitle", {{Field::kType, false}, {Field::kTitle, false}}},
      {"!CaptureDate", {{Field::kCaptureDate, true}}},
      {"%21Title", {{Field::kTitle, true}}},
      {"Type,CreationDate", {{Field::kType, false}, {Field::kCaptureDate, false}}},
      {"Random", {{Field::kRandom, false}}},
      {"Artist,Title", {{Field::kTitle, false}}},
      {"random", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    ContainerQuery query;
    query.sortOrder = c.sortOrder;
    EXPECT_EQ(query.sortKeys(), c.keys) << c.sortOrder;
    EXPECT_EQ(query.shuffled(), c.keys.size() == 1 && c.keys[0].field == Field::kRandom) << c.sortOrder;
  }
  EXPECT_TRUE(ContainerQuery().sortKeys().empty());
}

// A listing of five in its own order: folders f0 and f3, items i1, i2 and i4, taken at
// the times given.
TEST(ListingOrderTest, EntriesGoWhereTheKeysSay) {
  const std::vector<bool> folder = {true, false, false, true, false};
  const std::vector<int64_t> taken = {50, 30, 10, 40, 20};
  const ListedEntries entries{.count = 5,
                              .mixed = true,
                              .isFolder = [&](size_t i) { return folder[i]; },
                              .capturedAt = [&](size_t i) { return taken[i]; }};
  struct Case {
    const char* sortOrder;
    std::optional<std::vector<uint32_t>> order;  // nothing: the listing's own
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"Title", std::nullopt},
      {"Title,Type", std::nullopt},  // titles decide everything
      {"!Title", std::vector<uint32_t>{4, 3, 2, 1, 0}},
      {"Type,Title", std::vector<uint32_t>{0, 3, 1, 2, 4}},
      {"Type,!Title", std::vector<uint32_t>{3, 0, 4, 2, 1}},
      {"!Type,Title", std::vector<uint32_t>{1, 2, 4, 0, 3}},
      {"CaptureDate", std::vector<uint32_t>{2, 4, 1, 3, 0}},
      {"!CaptureDate", std::vector<uint32_t>{0, 3, 1, 4, 2}},
      {"Type,CaptureDate", std::vector<uint32_t>{3, 0, 2, 4, 1}},
      {"Random", std::nullopt},  // the shuffle's, not this
  };
  for (const Case& c : cases) {
    ContainerQuery query;
    query.sortOrder = c.sortOrder;
    EXPECT_EQ(ListingOrder(query.sortKeys(), entries), c.order) << c.sortOrder;
  }
  // Type moves nothing in a listing of one kind, and entries without dates keep their order.
  ContainerQuery query;
  query.sortOrder = "Type,CaptureDate";
  ListedEntries plain = entries;
  plain.mixed = false;
  plain.capturedAt = {};
  EXPECT_EQ(ListingOrder(query.sortKeys(), plain), std::nullopt);
}

}  // namespace
