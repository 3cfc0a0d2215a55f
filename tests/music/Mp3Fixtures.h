// MP3 fixtures built byte by byte: ID3v2 tags of versions 2.2 to 2.4 with chosen frames,
// and a few silent MPEG-1 Layer III frames that TagLib accepts as audio.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace mp3_fixtures
