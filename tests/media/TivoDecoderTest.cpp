// The .TiVo decoder against recordings the tests' own encoder made from ffmpeg's streams
// (a transport and a program stream): the plain stream back byte for byte whatever the
// pieces it comes in, ffprobe finding its picture and sound and their length, the transport
// stream's continuity counters whole; a wrong MAK told before a byte is given out; a file
// cut short, or not a .TiVo file at all, told as such.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string_view>

#include "media/tivo/TivoDecoder.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/TervaneProcess.h"
#include "tests/support/TivoRecordings.h"

namespace {

using media::tivo::Container;
using media::tivo::DecodeFailure;
using media::tivo::TivoDecoder;

constexpr const char* kMak = "9876543210";

struct Decoded {
  bool fed = false;
  bool finished = false;
  std::string bytes;
  DecodeFailure failure = DecodeFailure::kNone;
  std::string error;
  std::optional<Container> container;
  std::string details;
};

// The file fed in pieces of `piece` bytes.
Decoded Decode(const std::string& file, const std::string& mak, size_t piece) {
  Decoded decoded;
  TivoDecoder decoder(mak, [&](std::span<const uint8_t> bytes) {
    decoded.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  });
  decoded.fed = true;
  for (size_t at = 0; at < file.size() && decoded.fed; at += piece) {
    const size_t n = std::min(piece, file.size() - at);
    decoded.fed = decoder.Feed({reinterpret_cast<const uint8_t*>(file.data() + at), n});
  }
  decoded.finished = decoded.fed && decoder.Finish();
  decoded.failure = decoder.failure();
  decoded.error = decoder.error();
  decoded.container = decoder.container();
  decoded.details = decoder.details();
  return decoded;
}

class TivoDecoderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tervane-tivo-XXXXXX";
    folder_ = mkdtemp(pattern);
    made_ = testing_support::MakeTivoRecording(folder_, GetParam(), kMak);
    tivo_ = testing_support::ReadHostFile(made_.tivo);
    ASSERT_FALSE(tivo_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
  testing_support::TivoRecording made_;
  std::string tivo_;
};

TEST_P(TivoDecoderTest, TheRecordingComesBackWholeInAnyPiecesAndPlays) {
  const std::string expected = testing_support::ReadHostFile(made_.expected);
  for (size_t piece : {size_t{1} << 20, size_t{1}, size_t{187}, size_t{4099}}) {
    Decoded decoded = Decode(tivo_, kMak, piece);
    ASSERT_TRUE(decoded.finished) << piece << ": " << decoded.error;
    EXPECT_EQ(decoded.container, GetParam() ? Container::kTransportStream : Container::kProgramStream);
    EXPECT_TRUE(decoded.details.starts_with("<?xml")) << decoded.details;
    EXPECT_NE(decoded.details.find("SH000001"), std::string::npos) << "the last details chunk";
    ASSERT_EQ(decoded.bytes.size(), expected.size()) << piece;
    EXPECT_TRUE(decoded.bytes == expected) << "piece " << piece;
  }
  const std::string out = folder_ + (GetParam() ? "/decoded.ts" : "/decoded.mpg");
  testing_support::WriteHostFile(out, Decode(tivo_, kMak, 65536).bytes);
  testing_support::TervaneProcess probe(
      "/usr/bin/ffprobe",
      {"-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration", "-of", "compact", out});
  ASSERT_EQ(probe.WaitForExit(), 0) << probe.Log();
  const std::string said = probe.Log();
  EXPECT_NE(said.find("codec_name=mpeg2video|codec_type=video"), std::string::npos) << said;
  EXPECT_NE(said.find("codec_name=mp2|codec_type=audio"), std::string::npos) << said;
  std::smatch duration;
  ASSERT_TRUE(std::regex_search(said, duration, std::regex("duration=([0-9.]+)"))) << said;
  EXPECT_NEAR(std::stod(duration[1]), 2.0, 0.1);

  // The encoder did encrypt: most of the recording differs from what comes back.
  const std::string sent = tivo_.substr(tivo_.size() - expected.size());
  size_t differing = 0;
  for (size_t i = 0; i < sent.size(); ++i) differing += sent[i] != expected[i];
  EXPECT_GT(differing, expected.size() / 2);

  if (GetParam()) {
    // Every packet in order: each PID's continuity counter goes up by one with each payload.
    std::map<int, int> last;
    const std::string decoded = Decode(tivo_, kMak, 65536).bytes;
    for (size_t at = 0; at + 188 <= decoded.size(); at += 188) {
      const auto* p = reinterpret_cast<const uint8_t*>(decoded.data() + at);
      ASSERT_EQ(p[0], 0x47);
      EXPECT_EQ(p[3] & 0xC0, 0) << "a packet still marked scrambled at " << at;
      const int pid = ((p[1] & 0x1F) << 8) | p[2];
      if (!(p[3] & 0x10)) continue;
      if (last.contains(pid)) {
        EXPECT_EQ(p[3] & 0x0F, (last[pid] + 1) & 0x0F) << "PID " << pid << " at " << at;
      }
      last[pid] = p[3] & 0x0F;
    }
    EXPECT_GE(last.size(), 4u);  // the tables, picture, sound, the TiVo's own stream
  }
}

// Where a TiVo's encryption of a transport stream's picture starts, checked on the
// recording itself rather than through the decoder: every header before the picture's first
// slice (the picture header with its last byte, its coding extension, user data) is left
// clear, and the slice's start code is the first byte encrypted. Sound is encrypted from
// the byte after its PES header. (tivodecode's walk stops inside the picture header and
// then reads a bit of the encrypted part; TivoLibre's reads every header to the slice.)
TEST(TivoTransportTest, APictureIsClearUpToItsFirstSlice) {
  char pattern[] = "/tmp/tervane-tivo-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const testing_support::TivoRecording made = testing_support::MakeTivoRecording(folder, true, kMak);
  const std::string tivo = testing_support::ReadHostFile(made.tivo);
  const std::string expected = testing_support::ReadHostFile(made.expected);
  std::filesystem::remove_all(folder);
  ASSERT_GT(expected.size(), 188u * 100);
  const std::string sent = tivo.substr(tivo.size() - expected.size());
  int pictures = 0, sounds = 0;
  for (size_t at = 0; at + 188 <= expected.size(); at += 188) {
    const std::string_view plain(expected.data() + at, 188), scrambled(sent.data() + at, 188);
    if (!(plain[1] & 0x40) || (scrambled[3] & 0xC0) == 0) continue;  // not a scrambled PES start
    const size_t payload = (plain[3] & 0x20) ? 5 + static_cast<uint8_t>(plain[4]) : 4;
    if (payload + 9 >= 188 || plain.substr(payload, 3) != std::string_view("\0\0\1", 3)) continue;
    const auto stream = static_cast<uint8_t>(plain[payload + 3]);
    size_t clear = payload + 9 + static_cast<uint8_t>(plain[payload + 8]);  // the PES header's end
    if (stream >= 0xE0 && stream <= 0xEF) {
      size_t slice = clear;
      while (slice + 4 <= 188 &&
             !(plain.substr(slice, 3) == std::string_view("\0\0\1", 3) &&
               static_cast<uint8_t>(plain[slice + 3]) >= 0x01 && static_cast<uint8_t>(plain[slice + 3]) <= 0xAF))
        ++slice;
      if (slice + 4 > 188) continue;  // the headers go on in the next packet
      clear = slice;
      ++pictures;
    } else {
      ++sounds;
    }
    EXPECT_EQ(scrambled.substr(4, clear - 4), plain.substr(4, clear - 4)) << "packet at " << at;
    EXPECT_NE(scrambled.substr(clear, 4), plain.substr(clear, 4)) << "packet at " << at;
  }
  EXPECT_GE(pictures, 30);
  EXPECT_GE(sounds, 10);
}

TEST_P(TivoDecoderTest, AWrongKeyIsToldBeforeAnyByteOfTheRecording) {
  Decoded decoded = Decode(tivo_, "1111111111", 4096);
  EXPECT_FALSE(decoded.fed);
  EXPECT_EQ(decoded.failure, DecodeFailure::kWrongMak);
  EXPECT_EQ(decoded.error, "the Media Access Key is not this TiVo's (its details do not decrypt)");
  EXPECT_TRUE(decoded.bytes.empty());
}

TEST_P(TivoDecoderTest, AFileCutShortOrNotATivoFileIsToldAsSuch) {
  struct Case {
    std::string file;
    DecodeFailure failure;
  };
  const Case cases[] = {
      {tivo_.substr(0, tivo_.size() - 100), DecodeFailure::kDamaged},  // within the last packet
      {tivo_.substr(0, 600), DecodeFailure::kDamaged},                 // within the chunks
      {"RIFF" + tivo_.substr(4), DecodeFailure::kNotTivo},
      {std::string(10, 'T'), DecodeFailure::kDamaged},
  };
  for (const Case& c : cases) {
    Decoded decoded = Decode(c.file, kMak, 4096);
    EXPECT_FALSE(decoded.finished) << c.file.size();
    EXPECT_EQ(decoded.failure, c.failure) << c.file.size() << ": " << decoded.error;
    EXPECT_FALSE(decoded.error.empty());
  }
}

// A payload whose headers never end (its stream stops) holds the packets after it back only
// so long: the output keeps flowing, memory bounded.
TEST(TivoTransportTest, AStreamThatStopsMidHeaderDoesNotHoldTheRestBack) {
  char pattern[] = "/tmp/tervane-tivo-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const testing_support::TivoRecording made = testing_support::MakeTivoRecording(folder, true, kMak);
  const std::string tivo = testing_support::ReadHostFile(made.tivo);
  const size_t start = tivo.size() - testing_support::ReadHostFile(made.expected).size();
  // The tables and the TiVo's keys, then a video payload start whose PES header is followed
  // by nothing but zero bytes (a start code that never comes), then 8 MB of null packets.
  std::string file = tivo.substr(0, start + size_t{188} * 8);
  std::string unending(188, '\0');
  const char head[] = {0x47, 0x41, 0x00, 0x10, 0, 0, 1, static_cast<char>(0xE0), 0, 0, static_cast<char>(0x80), 0, 0};
  std::copy(std::begin(head), std::end(head), unending.begin());
  file += unending;
  std::string null(188, static_cast<char>(0xFF));
  null[0] = 0x47, null[1] = 0x1F, null[2] = static_cast<char>(0xFF), null[3] = 0x10;
  for (size_t i = 0; i < (size_t{8} << 20) / 188; ++i) file += null;
  size_t given = 0;
  TivoDecoder decoder(kMak, [&](std::span<const uint8_t> bytes) {
    given += bytes.size();
    return true;
  });
  ASSERT_TRUE(decoder.Feed({reinterpret_cast<const uint8_t*>(file.data()), file.size()})) << decoder.error();
  EXPECT_GT(given, file.size() - start - (size_t{2} << 20)) << "held back";
  EXPECT_TRUE(decoder.Finish()) << decoder.error();
  EXPECT_EQ(given, file.size() - start);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Streams, TivoDecoderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Transport" : "Program"; });

}  // namespace
