#include "tests/music/Mp3Fixtures.h"

#include <cstdint>

namespace mp3_fixtures {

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

std::string Text(std::string_view text) { return std::string(1, '\0') + std::string(text); }

std::string Tag(int version, std::string_view body, int flags) {
  std::string tag = "ID3";
  tag += static_cast<char>(version);
  tag += '\0';
  tag += static_cast<char>(flags);
  size_t size = body.size();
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

}  // namespace mp3_fixtures
