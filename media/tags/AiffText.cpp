#include "media/tags/AiffText.h"

#include <cstdint>
#include <string_view>

#include "os/unicode/unicode.h"

namespace media::tags {
namespace {

// A file's chunks are walked only this far: texts come before the sound data in every
// file seen, and a damaged file cannot keep the walk going.
constexpr int kMostChunks = 64;
constexpr uint32_t kLongestText = 1024;

uint32_t BigEndian32(const TagLib::ByteVector& bytes, unsigned int at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

std::string Text(const TagLib::ByteVector& bytes) {
  std::string_view text(bytes.data(), bytes.size());
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
  return os::IsValidUtf8(text) ? std::string(text) : os::Latin1ToUtf8(text);
}

}  // namespace

AiffText ReadAiffText(TagLib::IOStream& stream) {
  AiffText texts;
  stream.seek(0);
  const TagLib::ByteVector form = stream.readBlock(12);
  if (form.size() != 12 || !form.startsWith("FORM")) return texts;
  const TagLib::ByteVector kind = form.mid(8, 4);
  if (kind != "AIFF" && kind != "AIFC") return texts;
  const int64_t end = std::min<int64_t>(int64_t{8} + BigEndian32(form, 4), stream.length());
  int64_t at = 12;
  for (int chunk = 0; chunk < kMostChunks && at + 8 <= end; ++chunk) {
    stream.seek(static_cast<long>(at));
    const TagLib::ByteVector header = stream.readBlock(8);
    if (header.size() != 8) break;
    const uint32_t size = BigEndian32(header, 4);
    const TagLib::ByteVector id = header.mid(0, 4);
    std::string* text = id == "NAME" ? &texts.name : id == "AUTH" ? &texts.author : nullptr;
    if (text && size <= kLongestText) *text = Text(stream.readBlock(size));
    at += 8 + int64_t{size} + (size & 1);  // chunks are padded to an even length
  }
  return texts;
}

}  // namespace media::tags
