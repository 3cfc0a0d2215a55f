/*
 * Builds MP3 files in memory as plain byte strings. Text data is wrapped into frames, frames are
 * joined into a body, and Tag puts the header with the body's size in front; silent audio frames
 * can follow. Stream lays out a whole file as tag, seek table frame and audio, and reports where
 * each audio frame begins so that seeking can be checked against it. The functions share no state.
 */
#include "tests/music/Mp3Fixtures.h"

#include <cstdint>

namespace mp3_fixtures {

// The size is written as given and not checked against the data, so tests can declare sizes that
// lie. Each cast keeps the low 8 bits: 500 becomes 00 00 01 F4.
std::string FrameWithSize(std::string_view id, uint32_t size, std::string_view data) {
  std::string frame(id);
  frame += static_cast<char>(size >> 24);
  frame += static_cast<char>(size >> 16);
  frame += static_cast<char>(size >> 8);
  frame += static_cast<char>(size);
  frame += std::string(2, '\0');
  frame += data;
  return frame;
}

std::string Frame(std::string_view id, std::string_view data) {
  return FrameWithSize(id, static_cast<uint32_t>(data.size()), data);
}

std::string Frame22(std::string_view id, std::string_view data) {
  std::string frame(id);
  frame += static_cast<char>(data.size() >> 16);
  frame += static_cast<char>(data.size() >> 8);
  frame += static_cast<char>(data.size());
  frame += data;
  return frame;
}

// Built by count because the literal "\0" would convert to an empty string. An empty text still
// yields one byte.
std::string Text(std::string_view text) { return std::string(1, '\0').append(text); }

std::string Tag(int version, std::string_view body, int flags) {
  std::string tag = "ID3";
  tag += static_cast<char>(version);
  tag += '\0';
  tag += static_cast<char>(flags);
  size_t size = body.size();
  // Seven bits go into each byte, leaving the top bit clear: a body of 300 bytes gives 00 00 02
  // 2C, as 2 x 128 + 44. The ten header bytes are not counted.
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7F);
  tag += body;
  return tag;
}

std::string SilentFrames(int count) {
  // MPEG-1 Layer III, no CRC, 128 kbit/s, 44.1 kHz, no padding: 417 bytes; zero side
  // information and zero main data decode to silence.
  std::string frame(417, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(0x90);
  frame[3] = static_cast<char>(0x64);
  std::string frames;
  for (int i = 0; i < count; ++i) frames += frame;
  return frames;
}

std::string TaggedMp3(std::string_view title, std::string_view artist, std::string_view album) {
  std::string body;
  if (!title.empty()) body += Frame("TIT2", Text(title));
  if (!artist.empty()) body += Frame("TPE1", Text(artist));
  if (!album.empty()) body += Frame("TALB", Text(album));
  body += std::string(64, '\0');
  return Tag(3, body) + SilentFrames(40);
}

namespace {

// Header indexes start at 1, so 32 gives 1 and 320 gives 14. Pass only listed rates: for others
// the header says 128 while SilentFrame sizes the frame by `kbps`.
int BitrateIndex(int kbps) {
  const int rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (int i = 0; i < 14; ++i)
    if (rates[i] == kbps) return i + 1;
  return 9;  // 128
}

std::string SilentFrame(int kbps, bool padded) {
  std::string frame(144 * kbps * 1000 / 44100 + (padded ? 1 : 0), '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(BitrateIndex(kbps) << 4 | (padded ? 2 : 0));
  frame[3] = static_cast<char>(0x64);
  return frame;
}

// Overwrites in place without growing the string, so at + count must lie within it.
void PutBigEndian(std::string& bytes, size_t at, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

}  // namespace

Mp3Stream Stream(const std::vector<int>& bitratesKbps, SeekTable table, size_t tagBytes) {
  Mp3Stream stream;
  std::string audio;
  std::vector<size_t> starts;
  // Padding as an encoder spreads it: frame i ends at floor((i + 1) x average bytes).
  double carried = 0;
  for (int kbps : bitratesKbps) {
    const double average = 144.0 * kbps * 1000 / 44100;
    const int wholeBytes = 144 * kbps * 1000 / 44100;
    // At 128 kbit/s the average is 417.96: the first frame carries 0.96 and has 417 bytes, the
    // second reaches 1.92, takes a padding byte and carries 0.92 on.
    carried += average - wholeBytes;
    const bool padded = carried >= 1.0;
    if (padded) carried -= 1.0;
    starts.push_back(audio.size());
    audio += SilentFrame(kbps, padded);
  }
  // `tagBytes` includes the 10-byte header, so it must be 0 or at least 10.
  std::string head = tagBytes > 0 ? Tag(3, std::string(tagBytes - 10, '\0')) : "";
  std::string tableFrame;
  if (table != SeekTable::kNone) {
    tableFrame = SilentFrame(128, false);
    const uint64_t frames = bitratesKbps.size();
    // Counted from the table's own frame; the tag in front is left out.
    const uint64_t streamBytes = tableFrame.size() + audio.size();
    if (table == SeekTable::kXing) {
      tableFrame.replace(36, 4, "Xing");
      PutBigEndian(tableFrame, 40, 7, 4);  // frames, bytes and table present
      PutBigEndian(tableFrame, 44, frames, 4);
      PutBigEndian(tableFrame, 48, streamBytes, 4);
      for (size_t percent = 0; percent < 100; ++percent) {
        // With 250 frames, 50 percent gives frame 125. At least one frame is needed, since
        // starts[0] is read.
        const size_t frame = percent * frames / 100;
        const uint64_t position = tableFrame.size() + starts[frame];
        // Positions are stored in 256ths of the stream. Each lies before its end, so the result
        // fits a byte.
        tableFrame[52 + percent] = static_cast<char>(position * 256 / streamBytes);
      }
    } else {
      constexpr size_t kPerEntry = 10;
      // Rounds up, so 25 frames make 3 entries, the last covering 5. The 417-byte frame has room
      // for 177 entries, which is 1770 frames.
      const size_t entries = (frames + kPerEntry - 1) / kPerEntry;
      tableFrame.replace(36, 4, "VBRI");
      PutBigEndian(tableFrame, 40, 1, 2);  // version
      PutBigEndian(tableFrame, 46, streamBytes, 4);
      PutBigEndian(tableFrame, 50, frames, 4);
      PutBigEndian(tableFrame, 54, entries, 2);
      PutBigEndian(tableFrame, 56, 1, 2);  // scale
      PutBigEndian(tableFrame, 58, 2, 2);  // bytes per entry
      PutBigEndian(tableFrame, 60, kPerEntry, 2);
      for (size_t entry = 0; entry < entries; ++entry) {
        const size_t from = starts[entry * kPerEntry];
        const size_t to =
            entry * kPerEntry + kPerEntry < starts.size() ? starts[entry * kPerEntry + kPerEntry] : audio.size();
        PutBigEndian(tableFrame, 62 + 2 * entry, to - from, 2);
      }
    }
  }
  const size_t audioStart = head.size() + tableFrame.size();
  stream.bytes = head + tableFrame + audio;
  for (size_t start : starts) stream.frameStarts.push_back(audioStart + start);
  // Multiplying before dividing keeps the precision: 100 frames give 2612 ms.
  stream.durationMs = static_cast<int64_t>(bitratesKbps.size() * 1152 * 1000 / 44100);
  return stream;
}

}  // namespace mp3_fixtures
