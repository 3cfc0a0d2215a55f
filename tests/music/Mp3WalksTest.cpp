// The walks kept for songs without a table: a timeline given one takes its count and
// notes instead of walking; the walks are known by path, size and time, the least recently
// used dropped first.
#include <gtest/gtest.h>

#include "music/BufferedFile.h"
#include "music/Mp3Walks.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"

namespace {

TEST(Mp3WalksTest, ATimelineGivenAWalkTakesItInsteadOfWalking) {
  testing_support::TempDeviceRoot root;
  std::vector<int> bitrates(200);
  for (size_t i = 0; i < bitrates.size(); ++i) bitrates[i] = i % 2 ? 64 : 320;
  const mp3_fixtures::Mp3Stream stream = mp3_fixtures::Stream(bitrates, mp3_fixtures::SeekTable::kNone, 0);
  testing_support::WriteHostFile(root.HostPathOf("/song.mp3"), stream.bytes);
  std::optional<BufferedFile> file = BufferedFile::Open("/song.mp3", 16384, os::fs::Process());
  ASSERT_TRUE(file);
  std::optional<Mp3Timeline> walked = Mp3Timeline::Read(*file, stream.bytes.size());
  ASSERT_TRUE(walked && walked->walk());
  EXPECT_EQ(walked->walk()->frames, 200u);
  EXPECT_EQ(walked->walk()->offsets, (std::vector<uint64_t>{stream.frameStarts[0], stream.frameStarts[64],
                                                            stream.frameStarts[128], stream.frameStarts[192]}));
  EXPECT_EQ(walked->DurationMs(), stream.durationMs);

  // A walk that says 100 frames is believed: the file is not walked again.
  auto half = std::make_shared<Mp3Walk>(*walked->walk());
  half->frames = 100;
  half->offsets.resize(2);
  std::optional<Mp3Timeline> given = Mp3Timeline::Read(*file, stream.bytes.size(), half);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->DurationMs(), static_cast<int64_t>(100 * 1152 * 1000 / 44100));
  EXPECT_EQ(given->FrameAt((50 * 1152000 + 44099) / 44100), stream.frameStarts[50]);  // frame 50's first moment
}

TEST(Mp3WalksTest, KnownByPathSizeAndTimeTheLeastRecentlyUsedDroppedFirst) {
  Mp3Walks walks;
  auto walk = std::make_shared<Mp3Walk>();
  EXPECT_EQ(walks.Find("/a.mp3", 10, 5), nullptr);
  walks.Keep("/a.mp3", 10, 5, walk);
  EXPECT_EQ(walks.Find("/a.mp3", 10, 5), walk);
  EXPECT_EQ(walks.Find("/a.mp3", 10, 6), nullptr) << "rewritten";
  EXPECT_EQ(walks.Find("/a.mp3", 10, 5), nullptr) << "and forgotten";
  for (size_t i = 0; i <= Mp3Walks::kMostWalks; ++i) {
    walks.Keep("/" + std::to_string(i) + ".mp3", 1, 1, walk);
    if (i == 1) {
      EXPECT_EQ(walks.Find("/0.mp3", 1, 1), walk);  // used: kept past the others
    }
  }
  EXPECT_EQ(walks.Find("/0.mp3", 1, 1), walk);
  EXPECT_EQ(walks.Find("/1.mp3", 1, 1), nullptr);
  EXPECT_EQ(walks.Find("/2.mp3", 1, 1), walk);
}

}  // namespace
