// The shuffles kept between requests: a place found from a position agrees with the
// position at that place whichever is asked first, and a kept shuffle is lent again only
// for the same size, seed and starts.
#include <gtest/gtest.h>

#include <numeric>

#include "music/ShuffleCache.h"

namespace {

TEST(ShuffleCacheTest, APositionsPlaceAgreesWithThePositionAtThatPlace) {
  struct Case {
    size_t n;
    std::vector<size_t> starts;
  };
  const Case cases[] = {{1000, {}}, {1000, {417}}, {1000, {3, 500, 999}}, {1, {}}};
  for (const Case& c : cases) {
    ShuffledPositions asked(c.n, 99, c.starts), drawn(c.n, 99, c.starts);
    // Places asked by position first, deep ones before shallow ones; then every place.
    std::vector<size_t> positions(c.n);
    std::iota(positions.begin(), positions.end(), 0);
    std::reverse(positions.begin(), positions.end());
    std::vector<size_t> placeOf(c.n);
    for (size_t position : positions) placeOf[position] = asked.PlaceOf(position);
    for (size_t place = 0; place < c.n; ++place) {
      const size_t position = drawn.At(place);
      EXPECT_EQ(placeOf[position], place) << c.n << " " << c.starts.size();
      EXPECT_EQ(asked.At(place), position);
    }
  }
}

TEST(ShuffleCacheTest, AShuffleIsLentAgainOnlyForTheSameSizeSeedAndStarts) {
  ShuffleCache cache;
  std::shared_ptr<ShuffledPositions> first = cache.Lend(100, 7, {}).shuffle;
  EXPECT_EQ(cache.Lend(100, 7, {}).shuffle, first);
  std::shared_ptr<ShuffledPositions> other = cache.Lend(100, 8, {}).shuffle;
  EXPECT_NE(other, first);
  EXPECT_EQ(cache.Lend(100, 7, {}).shuffle, first);  // the most recently used now
  EXPECT_NE(cache.Lend(101, 7, {}).shuffle, first);  // and (100, 8), the least, goes
  EXPECT_EQ(cache.Lend(100, 7, {}).shuffle, first);
  EXPECT_NE(cache.Lend(100, 8, {}).shuffle, other) << "dropped, drawn anew";
  EXPECT_NE(cache.Lend(100, 7, {5}).shuffle, first);
  // What a lent shuffle draws stays with it for the next lender.
  ShuffleCache again;
  {
    ShuffleCache::Lease lease = again.Lend(50, 3, {});
    lease.shuffle->At(49);
  }
  ShuffledPositions fresh(50, 3, {});
  EXPECT_EQ(again.Lend(50, 3, {}).shuffle->PlaceOf(fresh.At(10)), 10u);
}

}  // namespace
