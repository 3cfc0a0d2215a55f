// Tracks of other formats than MP3: listed as audio/mpeg with their tags and duration,
// sent as constant-bit-rate MP3 whose length is known before the first byte, which
// FFmpeg's decoder reads end to end, from the start or from a Seek; and bad files give
// a line in the log and no reply or a cut stream, never a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "music/Music.h"
#include "tests/music/AudioFixtures.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/support/CapturingSink.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/HttpReply.h"
#include "tests/support/LogCapture.h"

using testing_support::WriteHostFile;

namespace {

const std::string kDownloads = "/var/mobile/Library/Downloads/";

using Received = testing_support::HttpReply;

class TranscodeTest : public testing::Test {
 protected:
  void SetUp() override {
    music.setRootContainer("Music");
    music.setMusicLibrary(&library);
  }
  std::string Host(const std::string& name) const { return root.HostPathOf(kDownloads + name); }
  // With `failFromWrite`, the client goes away at that write of the body.
  Received Get(const std::string& name, const std::string& query, int failFromWrite = 0) {
    Reply reply = music.SendFile(kDownloads + name, FileQuery::FromParameters(QueryParameters("/x?" + query)));
    if (failFromWrite == 0) return Received::Of(testing_support::Sent(std::move(reply)));
    testing_support::CapturingSink out;
    out.failFromWrite = failFromWrite;
    if (auto* maker = std::get_if<Reply::Maker>(&reply.body)) {
      EXPECT_FALSE((*maker)(out));
    }
    return Received::Of(reply.head + out.written);
  }
  // The listing of the downloads folder.
  std::string Listing() { return testing_support::Sent(music.QueryContainer({.container = "Music/Downloads"})); }

  testing_support::TempDeviceRoot root;
  testing_support::FixedMusicLibrary library;
  Music music;
};

struct Format {
  const char* name;
  const char* codec;
  const char* container;
  const char* file;
  int sampleRate;
  int channels;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class FormatCases : public TranscodeTest, public testing::WithParamInterface<Format> {};

TEST_P(FormatCases, ListedAndSentAsMp3AtItsPitchUnbrokenToItsEndFromTheStartAndFromASeek) {
  const Format& f = GetParam();
  constexpr int kSongMs = 3000;
  ASSERT_TRUE(audio_fixtures::WriteTone(Host(f.file), f.codec, f.container, f.sampleRate, f.channels, kSongMs / 1000.0))
      << "this FFmpeg cannot write " << f.name;
  music.LoadMusicEntries();

  std::string listing = Listing();
  EXPECT_NE(listing.find("<Title>" + std::string(f.file) + "</Title>"), std::string::npos) << listing;
  EXPECT_NE(listing.find("<ContentType>audio/mpeg</ContentType>"), std::string::npos);
  size_t at = listing.find("<Duration>");
  ASSERT_NE(at, std::string::npos) << listing;
  EXPECT_NEAR(std::atoi(listing.c_str() + at + 10), kSongMs, 30);

  for (int seek : {0, 1000}) {
    testing_support::LogCapture log;
    Received reply = Get(f.file, seek ? "Seek=" + std::to_string(seek) : "");
    ASSERT_TRUE(reply.head.starts_with("HTTP/1.0 200 OK\r\n")) << reply.head;
    EXPECT_EQ(reply.Header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.body.size() % 960, 0u) << "whole 320 kbit/s frames at 48 kHz";
    const int durationMs = std::atoi(reply.Header("X-TiVo-Accurate-Duration").c_str());
    EXPECT_NEAR(durationMs, kSongMs, 30);
    std::optional<audio_fixtures::Decoded> decoded = audio_fixtures::DecodeMp3(reply.body);
    ASSERT_TRUE(decoded) << "FFmpeg cannot decode what was sent";
    EXPECT_EQ(decoded->sampleRate, 48000);
    EXPECT_EQ(decoded->channels, 2);
    // The audio after the Seek, with the encoder's priming (1105 samples) and the last
    // frame's padding: less than two frames more.
    const int64_t expected = int64_t{durationMs - seek} * 48;
    EXPECT_GE(decoded->samples, expected) << seek;
    EXPECT_LT(decoded->samples, expected + int64_t{2 * 1152 + 1105}) << seek;
    // From 200 ms in to 100 ms before the end (past the priming, and the fade-in and
    // fade-out FFmpeg's own WMA coder leaves in the file): the tone at its pitch (a stream played fast is high), with
    // no sample out of its line (samples lost in between), and no 10 ms of it quiet (an early end). Its RMS is 0.35,
    // 0.25 in each channel of a mono file.
    std::optional<audio_fixtures::ToneMeasure> tone =
        audio_fixtures::MeasureTone(decoded->first, 48000, 9600, expected - 4800);
    ASSERT_TRUE(tone) << seek;
    EXPECT_NEAR(tone->hz, audio_fixtures::kToneHz, 1.0) << seek;
    EXPECT_LT(tone->largestBreak, 0.02) << seek;
    EXPECT_GT(tone->quietestBlock, 0.2) << seek << ", at sample " << tone->quietestAt << " of " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FormatCases,
                         testing::Values(Format{"Flac", "flac", "flac", "tone.flac", 44100, 2},
                                         Format{"AlacInM4a", "alac", "ipod", "tone.m4a", 44100, 2},
                                         Format{"AacInM4a", "aac", "ipod", "aac.m4a", 44100, 2},
                                         Format{"OggVorbis", "libvorbis", "ogg", "tone.ogg", 44100, 2},
                                         Format{"Opus", "libopus", "ogg", "tone.opus", 48000, 2},
                                         Format{"Wav44k", "pcm_s16le", "wav", "tone.wav", 44100, 2},
                                         Format{"WavMono22k", "pcm_s16le", "wav", "tone.wav", 22050, 1},
                                         Format{"Wav48k", "pcm_s16le", "wav", "tone.wav", 48000, 2},
                                         Format{"Aiff44k", "pcm_s16be", "aiff", "tone.aif", 44100, 2},
                                         Format{"Aiff22k", "pcm_s16be", "aiff", "tone.aif", 22050, 2},
                                         Format{"Aiff48k", "pcm_s16be", "aiff", "tone.aif", 48000, 2},
                                         Format{"Wma44k", "wmav2", "asf", "tone.wma", 44100, 2},
                                         Format{"Wma22k", "wmav2", "asf", "tone.wma", 22050, 2},
                                         Format{"Wma48k", "wmav2", "asf", "tone.wma", 48000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each format's own tags, as the tools that write them write them, and every song's
// playing time, even where no tag reader knows the format (raw ADTS).
TEST_F(TranscodeTest, EveryFormatIsListedWithItsTagsAndDuration) {
  struct Case {
    const char* file;
    const char* codec;
    const char* container;
    int sampleRate;
    bool tagged;
  };
  const Case cases[] = {
      {"t.flac", "flac", "flac", 44100, true},      {"t.m4a", "aac", "ipod", 44100, true},
      {"alac.m4a", "alac", "ipod", 44100, true},    {"t.ogg", "libvorbis", "ogg", 44100, true},
      {"t.opus", "libopus", "ogg", 48000, true},    {"t.wav", "pcm_s16le", "wav", 44100, true},
      {"t.aiff", "pcm_s16be", "aiff", 44100, true}, {"t.wma", "wmav2", "asf", 44100, true},
      {"raw.aac", "aac", "adts", 44100, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(audio_fixtures::WriteTone(Host(c.file), c.codec, c.container, c.sampleRate, 2, 2.0,
                                          c.tagged ? std::string("Title of ") + c.file : "", "The Artist"))
        << c.file;
  }
  music.LoadMusicEntries();
  const std::string listing = Listing();
  for (const Case& c : cases) {
    const size_t at = listing.find("<Title>" + std::string(c.file) + "</Title>");
    ASSERT_NE(at, std::string::npos) << c.file << listing;
    const std::string item = listing.substr(at, listing.find("</Item>", at) - at);
    const std::string title = c.tagged ? std::string("Title of ") + c.file : c.file;
    EXPECT_NE(item.find("<SongTitle>" + title + "</SongTitle>"), std::string::npos) << item;
    if (c.tagged) {
      EXPECT_NE(item.find("<ArtistName>The Artist</ArtistName>"), std::string::npos) << item;
    }
    const size_t duration = item.find("<Duration>");
    ASSERT_NE(duration, std::string::npos) << item;
    EXPECT_NEAR(std::atoi(item.c_str() + duration + 10), 2000, 60) << c.file;
  }
}

// What no TiVo could be sent is left out of the listing and its count, with one line
// naming it and why, and not read or told again while it stays as it is.
TEST_F(TranscodeTest, UnplayableFilesAreLeftOutOnce) {
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("good.flac"), "flac", "flac", 44100, 2, 1.0));
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("cut.m4a"), "aac", "ipod", 44100, 2, 2.0));
  // Its index (moov) comes last: a copy cut short has none.
  ASSERT_EQ(truncate(Host("cut.m4a").c_str(), static_cast<off_t>(std::filesystem::file_size(Host("cut.m4a")) / 2)), 0);
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("bought.m4p"), "aac", "ipod", 44100, 2, 1.0));
  WriteHostFile(Host("empty.flac"), "");
  WriteHostFile(Host("noise.mp3"), std::string(5000, '\x5A'));
  WriteHostFile(Host("text.m4a"), "not a movie at all\n");
  struct Case {
    const char* file;
    const char* why;
  };
  const Case cases[] = {
      {"cut.m4a", "no audio in it can be decoded"},
      {"bought.m4p", "protected by DRM"},
      {"empty.flac", "empty"},
      {"noise.mp3", "no MPEG audio frames in it"},
      {"text.m4a", "no audio in it can be decoded"},
  };
  {
    testing_support::LogCapture log;
    music.LoadMusicEntries();
    for (const Case& c : cases) {
      EXPECT_TRUE(log.Contains("Not listed: " + kDownloads + c.file + ": " + c.why)) << c.file;
    }
  }
  std::string listing = Listing();
  EXPECT_NE(listing.find("<Title>good.flac</Title>"), std::string::npos);
  EXPECT_NE(listing.find("<TotalItems>1</TotalItems>"), std::string::npos) << listing;
  for (const Case& c : cases) EXPECT_EQ(listing.find(c.file), std::string::npos) << c.file;

  // A change elsewhere in the folder reloads it: the files left out stay out, untold.
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("new.ogg"), "libvorbis", "ogg", 44100, 2, 1.0));
  Music reloaded;
  reloaded.setRootContainer("Music");
  reloaded.setMusicLibrary(&library);
  os::watch::FolderChanges changes;
  changes.folders.insert("/var/mobile/Library/Downloads");
  testing_support::LogCapture log;
  reloaded.ReloadMusicEntries(music, changes);
  EXPECT_FALSE(log.Contains("Not listed")) << "told again";
  const std::string listed = testing_support::Sent(reloaded.QueryContainer({.container = "Music/Downloads"}));
  EXPECT_NE(listed.find("<TotalItems>2</TotalItems>"), std::string::npos) << listed;
  // And one mended is listed again.
  WriteHostFile(Host("empty.flac"), testing_support::ReadHostFile(Host("good.flac")));
  Music mended;
  mended.setRootContainer("Music");
  mended.setMusicLibrary(&library);
  mended.ReloadMusicEntries(reloaded, changes);
  const std::string after = testing_support::Sent(mended.QueryContainer({.container = "Music/Downloads"}));
  EXPECT_NE(after.find("<Title>empty.flac</Title>"), std::string::npos) << after;
}

TEST_F(TranscodeTest, TheBitRateSettingSetsTheFrameLength) {
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("tone.flac"), "flac", "flac", 44100, 2, 1.0));
  music.setMp3Bitrate(128);
  music.LoadMusicEntries();
  Received reply = Get("tone.flac", "");
  EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
  EXPECT_EQ(reply.body.size() % 384, 0u);
  EXPECT_EQ(reply.body.size() / 384, (48000 + 1105 + 1151) / 1152);
}

// A WAV file whose header promises `seconds` of 8 kHz mono 8-bit audio but holds only
// `present` of them (a sparse file when they are all there: silence).
void WriteWav(const std::string& path, int64_t seconds, int64_t present) {
  const auto bytes = static_cast<uint32_t>(seconds * 8000);
  std::string header = "RIFF";
  auto put32 = [&header](uint32_t v) {
    for (int i = 0; i < 4; ++i) header += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&header](uint16_t v) { header += static_cast<char>(v), header += static_cast<char>(v >> 8); };
  put32(36 + bytes);
  header += "WAVEfmt ";
  put32(16), put16(1), put16(1), put32(8000), put32(8000), put16(1), put16(8);
  header += "data";
  put32(bytes);
  WriteHostFile(path, header);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(header.size() + static_cast<size_t>(present) * 8000)), 0);
  close(fd);
}

TEST_F(TranscodeTest, BadFiles) {
  WriteHostFile(Host("empty.flac"), "");
  WriteHostFile(Host("garbage.ogg"), std::string(4000, '\x5A'));
  WriteHostFile(Host("text.mp4"), "not a movie at all\n");
  WriteHostFile(Host("list.m4a"), "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/hostname\n");
  // FLAC files say their length up front: cut ones promise more than they hold.
  auto cutFlac = [&](const std::string& name, double seconds, double kept) {
    ASSERT_TRUE(audio_fixtures::WriteTone(Host(name), "flac", "flac", 44100, 2, seconds));
    ASSERT_EQ(truncate(Host(name).c_str(), static_cast<off_t>(std::filesystem::file_size(Host(name)) * kept)), 0);
  };
  cutFlac("cut.flac", 5.0, 0.25);    // about four seconds missing
  cutFlac("short.flac", 2.0, 0.85);  // a few hundred milliseconds missing
  // A FLAC whose header claims 2^36 samples (over 17 days at 44.1 kHz) in 2 seconds' bytes.
  ASSERT_TRUE(audio_fixtures::WriteTone(Host("huge.flac"), "flac", "flac", 44100, 2, 2.0));
  {
    std::string flac = testing_support::ReadHostFile(Host("huge.flac"));
    ASSERT_EQ(flac.substr(0, 4), "fLaC");
    // STREAMINFO's total samples: the low 4 bits of byte 21 and bytes 22 to 25.
    flac[21] = static_cast<char>(flac[21] | 0x0f);
    for (int i = 22; i < 26; ++i) flac[i] = '\xff';
    WriteHostFile(Host("huge.flac"), flac);
  }
  // 1,000 one-byte samples a second apart: each would become 48,000 on the way out.
  {
    auto le = [](uint32_t value, int bytes) {
      std::string out;
      for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
      return out;
    };
    const std::string fmt = le(1, 2) + le(1, 2) + le(1, 4) + le(1, 4) + le(1, 2) + le(8, 2);
    const std::string data(1000, '\x80');
    WriteHostFile(Host("slow.wav"), "RIFF" + le(static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4) +
                                        "WAVEfmt " + le(static_cast<uint32_t>(fmt.size()), 4) + fmt + "data" +
                                        le(static_cast<uint32_t>(data.size()), 4) + data);
  }
  music.LoadMusicEntries();

  struct Case {
    const char* file;
    bool plays;
    const char* logged;
  };
  const Case cases[] = {
      {"empty.flac", false, "Cannot read audio from /var/mobile/Library/Downloads/empty.flac"},
      {"garbage.ogg", false, "Cannot read audio from"},
      {"text.mp4", false, "Cannot read audio from"},
      {"list.m4a", false, "Cannot read audio from"},  // never followed as a playlist
      {"slow.wav", false, "declares 1 samples a second, which is not audio that can be sent"},
      {"cut.flac", true, "stopped decoding"},
      {"huge.flac", true, "declares more audio than its size can hold"},
  };
  // Not there at all: told apart from a file that cannot be played.
  {
    testing_support::LogCapture log;
    EXPECT_TRUE(Get("missing.flac", "").head.starts_with("HTTP/1.0 404 Not Found\r\n"));
    EXPECT_TRUE(log.Contains("Unable to open file [/var/mobile/Library/Downloads/missing.flac]"));
  }
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    Received reply = Get(c.file, "");
    EXPECT_TRUE(reply.head.starts_with(c.plays ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 415 Unsupported Media Type\r\n"))
        << c.file << ": " << reply.head;
    EXPECT_TRUE(log.Contains(c.logged)) << c.file;
    if (c.plays) {
      // Every byte the head promised, and MP3 all through.
      EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size())) << c.file;
      EXPECT_TRUE(audio_fixtures::DecodeMp3(reply.body)) << c.file;
    }
  }
  // The counted length, not the claimed one: about the 2 seconds there are.
  Received huge = Get("huge.flac", "");
  EXPECT_LT(std::stoll(huge.Header("X-TiVo-Accurate-Duration")), 3000);
  EXPECT_GT(std::stoll(huge.Header("X-TiVo-Accurate-Duration")), 1500);
  // A little missing: made up with silence too.
  Received shortened = Get("short.flac", "");
  EXPECT_EQ(shortened.Header("Content-Length"), std::to_string(shortened.body.size()));
  EXPECT_TRUE(audio_fixtures::DecodeMp3(shortened.body));
}

TEST_F(TranscodeTest, ATenHourFileStartsAtOnceAndStopsWithTheClient) {
  WriteWav(Host("long.wav"), 36000, 36000);
  music.LoadMusicEntries();
  // The TiVo goes away after the head and four pieces.
  Received reply = Get("long.wav", "", 5);
  EXPECT_EQ(reply.Header("X-TiVo-Accurate-Duration"), "36000000");
  EXPECT_EQ(reply.Header("Content-Length"), std::to_string((36000LL * 48000 + 1105 + 1151) / 1152 * 960));
  EXPECT_EQ(reply.body.size(), 4u * 960);
  // And a Seek near the end of it.
  Received end = Get("long.wav", "Seek=35999000");
  EXPECT_EQ(end.Header("Content-Length"), std::to_string(end.body.size()));
  EXPECT_TRUE(audio_fixtures::DecodeMp3(end.body));
}

}  // namespace
