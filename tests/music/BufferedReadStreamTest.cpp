// The read-only stream tags are read through: what it reads and where it stands after
// each seek and read, against TagLib's own file stream over the same file, and the tags
// and lengths TagLib finds through each.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>

#include <limits>
#include <random>
#include <string>

#include "media/tags/BufferedReadStream.h"
#include "tests/music/AudioFixtures.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"

using media::tags::BufferedReadStream;

namespace {

class BufferedReadStreamTest : public testing::Test {
 protected:
  std::string Host(const std::string& name) {
    return root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/" + name);
  }
  testing_support::TempDeviceRoot root;
};

TEST_F(BufferedReadStreamTest, ReadsAndSeeksAsTagLibsOwnStream) {
  std::string bytes(300'000, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random());
  testing_support::WriteHostFile(Host("noise.bin"), bytes);

  struct Step {
    long offset;
    TagLib::IOStream::Position from;
    unsigned long read;  // after the seek
  };
  using P = TagLib::IOStream;
  const Step steps[] = {
      {0, P::Beginning, 10},         {0, P::Current, 65'000},        // across the first window's end
      {-128, P::End, 128},           {-200, P::End, 1000},           // the last bytes, a read past the end
      {-1024, P::End, 1024},         {-2048, P::End, 1024},          // searching backward from the end
      {-70'000, P::End, 1024},       {-5, P::Beginning, 4},          // before the start: refused
      {100, P::Current, 0},          {400'000, P::Beginning, 16},    // past the end: nothing
      {1000, P::Beginning, 100'000}, {-50'000, P::Current, 60'000},  // a read larger than a window
      {299'990, P::Beginning, 64},   {-301'000, P::Current, 1},      // refused again
  };
  TagLib::FileStream theirs(Host("noise.bin").c_str(), true);
  BufferedReadStream ours(Host("noise.bin"));
  ASSERT_TRUE(theirs.isOpen() && ours.isOpen());
  EXPECT_TRUE(ours.readOnly());
  EXPECT_EQ(ours.length(), theirs.length());
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    theirs.seek(step.offset, step.from);
    ours.seek(step.offset, step.from);
    EXPECT_EQ(ours.tell(), theirs.tell()) << "after the seek of step " << i;
    EXPECT_EQ(ours.readBlock(step.read), theirs.readBlock(step.read)) << "step " << i;
    EXPECT_EQ(ours.tell(), theirs.tell()) << "after the read of step " << i;
  }

  BufferedReadStream missing(Host("missing.mp3"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_TRUE(missing.readBlock(10).isEmpty());

  // A seek by a damaged size that no position can hold leaves the position where it was.
  ours.seek(100, P::Beginning);
  ours.seek(std::numeric_limits<long>::max(), P::End);
  EXPECT_EQ(ours.tell(), 100);
  ours.seek(std::numeric_limits<long>::min(), P::Current);
  EXPECT_EQ(ours.tell(), 100);
}

TEST_F(BufferedReadStreamTest, TagLibFindsTheSameTagsAndLengthThroughIt) {
  testing_support::WriteHostFile(Host("tagged.mp3"), mp3_fixtures::TaggedMp3("Title", "Artist", "Album"));
  // An ID3v1 tag at the end, after frames a backward search has to cross.
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG").replace(3, 6, "Closer");
  testing_support::WriteHostFile(Host("v1.mp3"), mp3_fixtures::SilentFrames(400) + v1);
  struct Tone {
    const char* file;
    const char* codec;
    const char* container;
    int sampleRate;
  };
  std::vector<std::string> files = {"tagged.mp3", "v1.mp3"};
  for (Tone tone : {Tone{"lame.mp3", "libmp3lame", "mp3", 44100}, Tone{"tone.flac", "flac", "flac", 44100},
                    Tone{"tone.m4a", "aac", "ipod", 44100}, Tone{"tone.ogg", "libvorbis", "ogg", 44100},
                    Tone{"tone.opus", "libopus", "ogg", 48000}, Tone{"tone.wav", "pcm_s16le", "wav", 44100},
                    Tone{"tone.wma", "wmav2", "asf", 44100}}) {
    ASSERT_TRUE(audio_fixtures::WriteTone(Host(tone.file), tone.codec, tone.container, tone.sampleRate, 2, 3.0))
        << "this FFmpeg cannot write " << tone.file;
    files.emplace_back(tone.file);
  }
  for (const std::string& file : files) {
    TagLib::FileStream theirStream(Host(file).c_str(), true);
    BufferedReadStream ourStream(Host(file));
    TagLib::FileRef theirs(&theirStream, true, TagLib::AudioProperties::Average);
    TagLib::FileRef ours(&ourStream, true, TagLib::AudioProperties::Average);
    ASSERT_FALSE(theirs.isNull()) << file;
    ASSERT_FALSE(ours.isNull()) << file;
    EXPECT_EQ(ours.tag()->title(), theirs.tag()->title()) << file;
    EXPECT_EQ(ours.tag()->artist(), theirs.tag()->artist()) << file;
    EXPECT_EQ(ours.tag()->album(), theirs.tag()->album()) << file;
    ASSERT_TRUE(ours.audioProperties() && theirs.audioProperties()) << file;
    EXPECT_GT(ours.audioProperties()->lengthInMilliseconds(), 0) << file;
    EXPECT_EQ(ours.audioProperties()->lengthInMilliseconds(), theirs.audioProperties()->lengthInMilliseconds()) << file;
  }
}

}  // namespace
