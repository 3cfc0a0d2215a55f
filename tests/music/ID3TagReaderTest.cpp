// The ID3v2 reader over tags built byte by byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "music/ID3TagReader.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DeviceRoot.h"

using namespace mp3_fixtures;

namespace {

using Text4 = base::SharedText;

// The four texts the reader can set, gathered so that one comparison checks them all. Expected
// values are written by position as title, artist, album, year, so a change of this order would
// silently change what every case means. `{}` stands for a tag that gave nothing.
struct Fields {
  Text4 title, artist, album, year;
  bool operator==(const Fields&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Fields. Without it a failed comparison would print the raw bytes of the struct. Absent and empty
// texts print differently, since the cases tell them apart.
void PrintTo(const Fields& f, std::ostream* os) {
  auto show = [](const Text4& t) { return t ? "\"" + t.str() + "\"" : std::string("absent"); };
  *os << "{title " << show(f.title) << ", artist " << show(f.artist) << ", album " << show(f.album) << ", year "
      << show(f.year) << "}";
}

class ID3TagReaderTest : public testing::Test {
 protected:
  // Reads the tag of a downloads file holding `bytes` into a fresh entry.
  Fields Read(const std::string& bytes, const MusicFileEntry& start = {}) {
    // Written through the host path but read through the device path, so the reader's own path
    // mapping is exercised too. Each call reuses the same file name, so a test reads its cases one
    // after another.
    testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/t.mp3"), bytes);
    // Starting from a copy lets a test preset fields and see which ones the reader leaves alone.
    // The path is set afterwards, so whatever `start` holds there does not matter.
    MusicFileEntry entry = start;
    entry.path = "/var/mobile/Library/Downloads/t.mp3";
    ReadID3Tag(entry);
    return {entry.title, entry.artist, entry.album, entry.year};
  }

  testing_support::TempDeviceRoot root;
};

// Zero bytes where a frame header is expected end the frames. 32 of them hold a whole header of
// any version, 10 bytes in 2.3 and 2.4 or 6 in 2.2.
const std::string kPadding(32, '\0');

TEST_F(ID3TagReaderTest, ReadsEachVersionsFrames) {
  struct Case {
    const char* name;
    std::string file;
    Fields expected;
  };
  // An unwanted frame much larger than a header: the title behind it is found only if the reader
  // moves on by exactly the frame's size.
  const std::string picture = Frame("APIC", std::string(3000, 'p'));
  // Strings with zero bytes inside are given an explicit length, or they would end at the first
  // zero. "\x01" stands apart from "AB" because a hex escape takes in every hex digit that
  // follows. In the UTF-16 case the bytes FF FE 'H' before the first zero are each converted as
  // ISO-8859-1, giving C3 BF, C3 BE and 'H'.
  const Case cases[] = {
      {"2.3 all four",
       Tag(3, Frame("TIT2", Text("Hello")) + Frame("TPE1", Text("Band")) + Frame("TALB", Text("Disc")) +
                  Frame("TYER", Text("1999")) + kPadding),
       {"Hello", "Band", "Disc", "1999"}},
      {"2.3 album after year still read",
       Tag(3, Frame("TIT2", Text("Hello")) + Frame("TPE1", Text("Band")) + Frame("TYER", Text("1999")) +
                  Frame("TALB", Text("Disc")) + kPadding),
       {"Hello", "Band", "Disc", "1999"}},
      {"2.3 stops once all four are present",
       Tag(3, Frame("TIT2", Text("Hello")) + Frame("TPE1", Text("Band")) + Frame("TALB", Text("Disc")) +
                  Frame("TYER", Text("1999")) + Frame("TIT2", Text("Later")) + kPadding),
       {"Hello", "Band", "Disc", "1999"}},
      {"2.3 later frame overwrites before the stop",
       Tag(3, Frame("TIT2", Text("First")) + Frame("TIT2", Text("Second")) + kPadding),
       {"Second", std::nullopt, std::nullopt, std::nullopt}},
      {"2.3 picture before the title is passed over",
       Tag(3, picture + Frame("TIT2", Text("After")) + kPadding),
       {"After", std::nullopt, std::nullopt, std::nullopt}},
      {"2.2 three frames, no year",
       Tag(2, Frame22("TT2", Text("Old")) + Frame22("TP1", Text("Act")) + Frame22("TAL", Text("LP")) +
                  Frame22("TYE", Text("1980")) + kPadding),
       {"Old", "Act", "LP", std::nullopt}},
      {"2.4 reads no year",
       Tag(4, Frame("TIT2", Text("New")) + Frame("TYER", Text("2001")) + Frame("TDRC", Text("2001")) + kPadding),
       {"New", std::nullopt, std::nullopt, std::nullopt}},
      {"text ends at its first zero byte",
       Tag(3, Frame("TIT2", std::string("\x01"
                                        "AB\0CD",
                                        6)) +
                  kPadding),
       {"AB", std::nullopt, std::nullopt, std::nullopt}},
      {"frame of size 1 is empty text",
       Tag(3, Frame("TPE1", Text("")) + kPadding),
       {std::nullopt, "", std::nullopt, std::nullopt}},
      {"IDs compare case-sensitively", Tag(3, Frame("tit2", Text("no")) + kPadding), {}},
      {"zero padding ends the frames",
       Tag(3, Frame("TIT2", Text("Kept")) + kPadding + Frame("TPE1", Text("Hidden"))),
       {"Kept", std::nullopt, std::nullopt, std::nullopt}},
      {"negative size ends the frames",
       Tag(3, Frame("TIT2", Text("Kept")) + FrameWithSize("PRIV", 0x80000000u, "") + Frame("TPE1", Text("Hidden"))),
       {"Kept", std::nullopt, std::nullopt, std::nullopt}},
      {"file ends inside a frame header",
       Tag(3, Frame("TIT2", Text("Kept")) + std::string("TPE1\0\0", 6)),
       {"Kept", std::nullopt, std::nullopt, std::nullopt}},
      {"file ends inside a wanted frame",
       Tag(3, FrameWithSize("TALB", 500, Text("Cut"))),
       {std::nullopt, std::nullopt, "Cut", std::nullopt}},
      {"ISO-8859-1 text becomes UTF-8",
       Tag(3, Frame("TIT2", Text("Caf\xE9")) + kPadding),
       {"Caf\xC3\xA9", std::nullopt, std::nullopt, std::nullopt}},
      {"UTF-8 text stays",
       Tag(3, Frame("TIT2", std::string("\x03") + "Caf\xC3\xA9") + kPadding),
       {"Caf\xC3\xA9", std::nullopt, std::nullopt, std::nullopt}},
      {"UTF-16 text gives the bytes before the first zero",
       Tag(3, Frame("TIT2", std::string("\x01\xFF\xFEH\0i\0", 7)) + kPadding),
       {"\xC3\xBF\xC3\xBEH", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.file), c.expected) << c.name;
}

TEST_F(ID3TagReaderTest, Version24SizeIsAPlainInteger) {
  // 00 00 01 00 is 256 bytes (a syncsafe reading would give 128). The title frame sits
  // right after 256 bytes of frame data, where only the plain reading finds it.
  std::string body = FrameWithSize("PRIV", 0x100, std::string(256, 'x')) + Frame("TIT2", Text("Found")) + kPadding;
  // Stepping only 128 bytes would land among the 'x' bytes, where "xxxx" reads as an ID and
  // 0x78787878 as a size far past the end, so the title would stay absent.
  EXPECT_EQ(Read(Tag(4, body)), (Fields{"Found", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(ID3TagReaderTest, ExtendedHeaders) {
  // The title is found only when the reader lands on the first byte of these frames. In the 2.4
  // case the size field says 8 but 7 bytes precede them: 4 of size, 1 of count and 2 of flags. So
  // the count decides where the frames start, not the size.
  const std::string frames = Frame("TIT2", Text("Song")) + kPadding;
  // 2.3: exactly 10 bytes are passed over, whatever the extended header says.
  EXPECT_EQ(Read(Tag(3, std::string(10, '\x07') + frames, 0x40)).title, "Song");
  // A 14-byte extended header (with CRC) leaves 4 bytes that read as a frame header.
  EXPECT_EQ(Read(Tag(3, std::string(10, '\0') + std::string(4, '\0') + frames, 0x40)).title, std::nullopt);
  // 2.4: a size, the number of flag bytes (2), then the flag bytes.
  EXPECT_EQ(Read(Tag(4, std::string("\0\0\0\x08\x02\x10\x20", 7) + frames, 0x40)).title, "Song");
  // Without the flag no extended header is looked for.
  EXPECT_EQ(Read(Tag(3, frames, 0)).title, "Song");
}

TEST_F(ID3TagReaderTest, NoTagLeavesTheEntryAsItWas) {
  MusicFileEntry start;
  // A preset title shows that the reader neither overwrites nor clears a field when it finds no
  // tag it reads.
  start.title = "kept";
  const std::string frames = Frame("TIT2", Text("Song")) + kPadding;
  // Versions on either side of 2 to 4, a file that ends inside the 10-byte tag header, a tag of
  // the older kind at the end, and an empty file.
  const std::string cases[] = {
      Tag(5, frames),
      Tag(1, frames),
      "ID3\x03",
      SilentFrames(2) + "TAG" + std::string(125, ' '),  // only an ID3v1 tag at the end
      "",
  };
  for (const std::string& file : cases) {
    EXPECT_EQ(Read(file, start), (Fields{"kept", std::nullopt, std::nullopt, std::nullopt})) << file.size();
  }
  // A path with no file behind it, then an entry with no path at all: both calls must return with
  // the title still absent.
  MusicFileEntry missing;
  missing.path = "/var/mobile/Library/Downloads/none.mp3";
  ReadID3Tag(missing);
  MusicFileEntry pathless;
  ReadID3Tag(pathless);
  EXPECT_EQ(missing.title, std::nullopt);
  EXPECT_EQ(pathless.title, std::nullopt);
}

TEST_F(ID3TagReaderTest, DamagedSizesStayBounded) {
  // A wanted frame above the limit is passed over, not allocated; a 2 GB frame in a
  // small file ends at the end of the file.
  std::string huge = FrameWithSize("TIT2", 0x7FFFFFFFu, Text("never"));
  // 0x7FFFFFFF is the largest size that is still positive as a signed 32-bit number, so the rule
  // that ends the frames at a negative size does not catch it.
  EXPECT_EQ(Read(Tag(3, huge)), Fields{});
  // The data fills the declared size exactly: one encoding byte and the 7 letters of "skipped"
  // make 8, and kMaxFrameBytes - 7 more make kMaxFrameBytes + 1. The artist is therefore found
  // only if the reader steps over the whole frame.
  std::string overLimit =
      FrameWithSize("TIT2", kMaxFrameBytes + 1, Text("skipped") + std::string(kMaxFrameBytes - 7, 'a')) +
      Frame("TPE1", Text("Next")) + kPadding;
  EXPECT_EQ(Read(Tag(3, overLimit)), (Fields{std::nullopt, "Next", std::nullopt, std::nullopt}));
  // The limit itself is still allowed: 5 bytes of text and kMaxFrameBytes - 5 zeros. The zeros end
  // the text, so the title is just "read".
  std::string atLimit = FrameWithSize("TIT2", kMaxFrameBytes, Text("read") + std::string(kMaxFrameBytes - 5, '\0'));
  EXPECT_EQ(Read(Tag(3, atLimit)).title, "read");
  // A 2.2 size of 16 MB in a tiny file.
  EXPECT_EQ(Read(Tag(2, std::string("TT2\xFF\xFF\xFF", 6) + Text("x"))), Fields{});
}

}  // namespace
