// Seek and duration on MP3 tracks: a Seek starts the reply on the first byte of the frame
// that holds that moment, with Content-Length the bytes sent, for constant and variable
// bit rates with and without seek tables; X-TiVo-Accurate-Duration gives the exact length.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "music/Music.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/HttpReply.h"
#include "tests/support/LogCapture.h"

using mp3_fixtures::Mp3Stream;
using mp3_fixtures::SeekTable;
using testing_support::WriteHostFile;

namespace {

using Received = testing_support::HttpReply;

class SeekTest : public testing::Test {
 protected:
  void SetUp() override {
    music.setRootContainer("Music");
    music.setMusicLibrary(&library);
  }

  // Puts `bytes` in the downloads folder as `name` and loads the catalogue.
  void Put(const std::string& name, const std::string& bytes) {
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/" + name), bytes);
    // Runs after the write so that the load can find the new file. A test with several files loads
    // again after each one.
    music.LoadMusicEntries();
  }

  // The reply to a request for `name` with the query `query` ("Seek=1000&Duration=5").
  Received Get(const std::string& name, const std::string& query) {
    return Received::Of(testing_support::Sent(
        music.SendFile("/Music/Downloads/" + name, FileQuery::FromParameters(QueryParameters("/x?" + query)))));
  }

  // Order matters: members are destroyed in reverse, so `music`, which is given a pointer to
  // `library`, goes before the library and the device root.
  testing_support::TempDeviceRoot root;
  testing_support::FixedMusicLibrary library;
  Music music;
};

// 64 to 320 kbit/s in turn: a variable bit rate.
std::vector<int> Varying(size_t frames) {
  const int rates[] = {64, 128, 192, 320, 96};
  std::vector<int> bitrates;
  // Each rate lasts three frames: 0 to 2 are at 64, 3 to 5 at 128, 12 to 14 at 96, and frame 15 is
  // back at 64.
  for (size_t i = 0; i < frames; ++i) bitrates.push_back(rates[(i / 3) % 5]);
  return bitrates;
}

struct StreamCase {
  const char* name;
  Mp3Stream stream;
  int toleranceFrames;  // a percent table places a moment to within a frame
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StreamCase. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class SeekCases : public SeekTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(SeekCases, StartsOnTheFrameThatHoldsTheMoment) {
  const StreamCase& c = GetParam();
  const Mp3Stream& stream = c.stream;
  Put("track.mp3", stream.bytes);
  const int64_t frameMs = 1152 * 1000 / 44100;  // 26 ms, rounded down
  const auto frames = static_cast<int64_t>(stream.frameStarts.size());
  struct Moment {
    const char* name;
    int64_t ms;
    int64_t frame;  // index into frameStarts; -1 for the whole file, `frames` for none
  };
  const Moment moments[] = {
      {"zero sends the whole file, tag and all", 0, -1},
      {"one millisecond is in the first frame", 1, 0},
      {"a second in", 1000, 1000 * 44100 / 1152000},
      {"the middle", stream.durationMs / 2, stream.durationMs / 2 * 44100 / 1152000},
      {"the last frame", stream.durationMs - 1, frames - 1},
      {"one frame before the last", stream.durationMs - frameMs - 2, frames - 2},
      {"the end", stream.durationMs, frames},
      {"past the end", stream.durationMs + 60000, frames},
  };
  for (const Moment& m : moments) {
    Received reply = Get("track.mp3", "Seek=" + std::to_string(m.ms) + "&Duration=5000");
    ASSERT_TRUE(reply.head.starts_with("HTTP/1.0 200 OK\r\n")) << m.name;
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size())) << m.name;
    EXPECT_EQ(reply.Header("X-TiVo-Accurate-Duration"), std::to_string(stream.durationMs)) << m.name;
    if (m.frame < 0) {
      EXPECT_EQ(reply.body, stream.bytes) << m.name;
      continue;
    }
    if (m.frame >= frames) {
      EXPECT_EQ(reply.body, "") << m.name;
      continue;
    }
    // Aligned: the body is the file's tail from a frame's first byte.
    const size_t offset = stream.bytes.size() - reply.body.size();
    EXPECT_EQ(stream.bytes.substr(offset), reply.body) << m.name;
    auto frame = std::find(stream.frameStarts.begin(), stream.frameStarts.end(), offset);
    ASSERT_NE(frame, stream.frameStarts.end()) << m.name << ": byte " << offset << " starts no frame";
    const int64_t index = frame - stream.frameStarts.begin();
    EXPECT_GE(index, m.frame - c.toleranceFrames) << m.name;
    EXPECT_LE(index, m.frame + c.toleranceFrames) << m.name;
  }
}

// The lambda turns each case's name into the test's suffix, as in
// Table/SeekCases.StartsOnTheFrameThatHoldsTheMoment/XingTable, so names must be unique and made
// of letters and digits. Only the Xing case is allowed to be a frame off.
INSTANTIATE_TEST_SUITE_P(
    Table, SeekCases,
    testing::Values(
        StreamCase{"ConstantBitRate", mp3_fixtures::Stream(std::vector<int>(100, 128), SeekTable::kNone, 1000), 0},
        StreamCase{"ConstantWithoutTag", mp3_fixtures::Stream(std::vector<int>(100, 128), SeekTable::kNone, 0), 0},
        StreamCase{"XingTable", mp3_fixtures::Stream(Varying(120), SeekTable::kXing, 700), 1},
        StreamCase{"VbriTable", mp3_fixtures::Stream(Varying(120), SeekTable::kVbri, 700), 0},
        StreamCase{"VariableWithoutTable", mp3_fixtures::Stream(Varying(120), SeekTable::kNone, 700), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A song without a table is walked at its first request, and the walk kept for the Seeks
// that follow; a song rewritten under the same name is walked anew, not answered from the
// walk of what it was.
TEST_F(SeekTest, AWalkIsKeptForTheSeeksThatFollowUntilTheSongChanges) {
  const Mp3Stream first = mp3_fixtures::Stream(Varying(300), SeekTable::kNone, 700);
  Put("walked.mp3", first.bytes);
  // The first moment of each frame (1152 samples at 44.1 kHz), in whole milliseconds.
  auto msOf = [](int frame) { return std::to_string((int64_t{frame} * 1152000 + 44099) / 44100); };
  for (int frame : {250, 130, 1, 64, 299}) {  // the first request walks, the others use its walk
    Received reply = Get("walked.mp3", "Seek=" + msOf(frame));
    EXPECT_EQ(reply.Header("X-TiVo-Accurate-Duration"), std::to_string(first.durationMs)) << frame;
    EXPECT_EQ(first.bytes.size() - reply.body.size(), first.frameStarts[static_cast<size_t>(frame)]) << frame;
  }
  // Longer now, the same path, the catalogue not reloaded.
  const Mp3Stream second = mp3_fixtures::Stream(Varying(600), SeekTable::kNone, 300);
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/walked.mp3"), second.bytes);
  Received reply = Get("walked.mp3", "Seek=" + msOf(450));
  EXPECT_EQ(reply.Header("X-TiVo-Accurate-Duration"), std::to_string(second.durationMs));
  EXPECT_EQ(second.bytes.size() - reply.body.size(), second.frameStarts[450]);
}

TEST_F(SeekTest, BadSeeksAndBadFiles) {
  const Mp3Stream stream = mp3_fixtures::Stream(std::vector<int>(100, 128), SeekTable::kNone, 1000);
  Put("track.mp3", stream.bytes);
  const std::string garbage(5000, '\x5A');
  Put("garbage.mp3", garbage);
  const std::string tagOnly = mp3_fixtures::Tag(3, std::string(200, '\0'));
  Put("tag-only.mp3", tagOnly);
  // Cut in the middle of frame 60: the frames before it still seek.
  const std::string cut = stream.bytes.substr(0, stream.frameStarts[60] + 200);
  Put("cut.mp3", cut);
  const std::string second = stream.bytes.substr(stream.frameStarts[1000 * 44100 / 1152000]);

  struct Case {
    const char* name;
    const char* file;
    std::string query;
    std::string body;
    const char* logged;  // an error line, or nullptr
  };
  const Case cases[] = {
      {"negative", "track.mp3", "Seek=-5", stream.bytes, "Seek=-5 is not a time in milliseconds"},
      {"not a number", "track.mp3", "Seek=abc", stream.bytes, "Seek=abc is not a time in milliseconds"},
      {"empty", "track.mp3", "Seek=", stream.bytes, "Seek= is not a time in milliseconds"},
      {"huge is past the end", "track.mp3", "Seek=99999999999999999999999999", "", nullptr},
      {"the later of two wins", "track.mp3", "Seek=abc&Seek=1000", second, nullptr},
      {"parameters not used are ignored", "track.mp3", "Duration=x&Seek=1000&Foo=1", second, nullptr},
      {"no frames at all", "garbage.mp3", "Seek=1000", garbage, "No MPEG audio frames in"},
      {"a tag and nothing after it", "tag-only.mp3", "Seek=1000", tagOnly, "No MPEG audio frames in"},
      {"cut file, before the cut", "cut.mp3", "Seek=1000", cut.substr(stream.frameStarts[38]), nullptr},
      {"cut file, past the cut", "cut.mp3", "Seek=2000", "", nullptr},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    Received reply = Get(c.file, c.query);
    EXPECT_TRUE(reply.head.starts_with("HTTP/1.0 200 OK\r\n")) << c.name;
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(c.body.size())) << c.name;
    EXPECT_TRUE(reply.body == c.body) << c.name << ": " << reply.body.size() << " bytes, not " << c.body.size();
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    }
  }
  EXPECT_EQ(Get("garbage.mp3", "").Header("X-TiVo-Accurate-Duration"), "<none>");
}

}  // namespace
