// MP3 fixtures built byte by byte: ID3v2 tags of versions 2.2 to 2.4 with chosen frames,
// and a few silent MPEG-1 Layer III frames that TagLib accepts as audio.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mp3_fixtures {

// A version 2.3 or 2.4 frame: 4-byte ID, `size` as a plain big-endian 32-bit number
// (the data's length unless given), two flag bytes, then `data`.
std::string Frame(std::string_view id, std::string_view data);
std::string FrameWithSize(std::string_view id, uint32_t size, std::string_view data);
// A version 2.2 frame: 3-byte ID and a 24-bit size.
std::string Frame22(std::string_view id, std::string_view data);
// Frame data of a text frame: the encoding byte 0, then the text.
std::string Text(std::string_view text);

// The tag: "ID3", version, revision 0, `flags`, the syncsafe size of `body`, `body`.
std::string Tag(int version, std::string_view body, int flags = 0);

// `count` silent frames of 417 bytes (128 kbit/s, 44.1 kHz), about 26 ms each.
std::string SilentFrames(int count);

// A version 2.3 tag with the given text frames (an empty text leaves the frame out),
// 64 bytes of padding and 40 silent frames.
std::string TaggedMp3(std::string_view title, std::string_view artist, std::string_view album);

// An MPEG-1 Layer III stream at 44.1 kHz, stereo, 1152 samples (about 26.1 ms) a frame,
// with silent frames of the given bit rates; at a constant bit rate the padding bytes
// fall as an encoder places them (417 or 418 bytes at 128 kbit/s).
enum class SeekTable { kNone, kXing, kVbri };
struct Mp3Stream {
  std::string bytes;                // the whole file
  std::vector<size_t> frameStarts;  // where each audio frame begins in `bytes`
  int64_t durationMs = 0;           // of the audio frames
};
// `tagBytes` of ID3v2 tag first (0 for none), then the table's frame when asked for,
// then the audio frames.
Mp3Stream Stream(const std::vector<int>& bitratesKbps, SeekTable table, size_t tagBytes);

}  // namespace mp3_fixtures
