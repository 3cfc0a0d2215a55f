/*
 * Reads fixed fields out of byte views, with no state kept between calls. Id3v2Length gives the
 * distance from a tag's start to what follows it, ParseFrameHeader turns four bytes into rates and
 * a frame size, and ParseVbrTable needs that header, because version and channels decide where a
 * Xing table stands. The small readers index without a bounds check, so the parsers test the
 * view's size first. Input that does not fit gives nothing, or 0 for a tag length.
 */
#include "music/MpegAudio.h"

#include <array>

namespace {

// Where char is signed, a byte 0xFF would be -1 without this cast, and would fail the sync test
// and spoil shifts.
uint8_t Byte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// The caller makes sure that `at + count` lies inside `bytes`. Bytes 01 02 with a count of 2 give
// 1 * 256 + 2 = 258.
uint64_t BigEndian(std::string_view bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | Byte(bytes, at + i);
  return value;
}

// Bit rates in kbit/s by bit-rate index 1...14: MPEG-1 layers I, II, III, then MPEG-2 and
// 2.5 layer I, then their layers II and III.
constexpr std::array<std::array<int, 14>, 5> kBitrates = {{
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
// In Hz, by rate index. MPEG-2 halves these and MPEG-2.5 quarters them, so index 0 stands for
// 44100, 22050 or 11025.
constexpr std::array<int, 3> kMpeg1SampleRates = {44100, 48000, 32000};

}  // namespace

std::optional<MpegFrameHeader> ParseFrameHeader(std::string_view bytes) {
  if (bytes.size() < 4 || Byte(bytes, 0) != 0xFF || (Byte(bytes, 1) & 0xE0) != 0xE0) return std::nullopt;
  const int versionBits = (Byte(bytes, 1) >> 3) & 3;
  const int layerBits = (Byte(bytes, 1) >> 1) & 3;
  const int bitrateIndex = Byte(bytes, 2) >> 4;
  const int rateIndex = (Byte(bytes, 2) >> 2) & 3;
  // This test also keeps the lookups below in range: the bit-rate column becomes 0 to 13 and the
  // rate index 0 to 2.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return std::nullopt;
  MpegFrameHeader header;
  header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  header.layer = 4 - layerBits;
  header.mono = (Byte(bytes, 3) >> 6) == 3;
  const bool mpeg1 = header.version == 1;
  const size_t table = mpeg1 ? static_cast<size_t>(header.layer - 1) : header.layer == 1 ? 3 : 4;
  header.bitrateKbps = kBitrates[table][static_cast<size_t>(bitrateIndex - 1)];
  header.sampleRate = kMpeg1SampleRates[static_cast<size_t>(rateIndex)] / (mpeg1 ? 1 : header.version == 2 ? 2 : 4);
  const int padding = (Byte(bytes, 2) >> 1) & 1;
  const int64_t bitsPerSecond = static_cast<int64_t>(header.bitrateKbps) * 1000;
  if (header.layer == 1) {
    header.samplesPerFrame = 384;
    header.frameBytes = static_cast<size_t>((12 * bitsPerSecond / header.sampleRate + padding) * 4);
  } else {
    header.samplesPerFrame = header.layer == 3 && !mpeg1 ? 576 : 1152;
    // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
    // with padding.
    header.frameBytes = static_cast<size_t>(header.samplesPerFrame / 8 * bitsPerSecond / header.sampleRate + padding);
  }
  return header;
}

uint64_t Id3v2Length(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3") return 0;
  uint64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (Byte(bytes, i) & 0x80) return 0;  // not a syncsafe size: not a tag
    // Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes 267 bytes,
    // or 277 with a footer.
    size = size << 7 | Byte(bytes, i);
  }
  const bool footer = Byte(bytes, 5) & 0x10;
  return 10 + size + (footer ? 10 : 0);
}

std::optional<VbrTable> ParseVbrTable(std::string_view frame, const MpegFrameHeader& header) {
  // Xing/Info follows the side information, whose size depends on version and channels.
  const size_t sideInfo = header.version == 1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
  // For MPEG-1 this is offset 36 in stereo and 21 in mono.
  const size_t xing = 4 + sideInfo;
  if (frame.size() >= xing + 8 && (frame.substr(xing, 4) == "Xing" || frame.substr(xing, 4) == "Info")) {
    const uint64_t flags = BigEndian(frame, xing + 4, 4);
    size_t at = xing + 8;
    VbrTable table;
    // The optional fields follow in the order of their flag bits, so `at` moves on only past those
    // present. Without a frame count there is no table at all.
    if (!(flags & 1) || frame.size() < at + 4) return std::nullopt;
    table.frames = BigEndian(frame, at, 4);
    at += 4;
    if (flags & 2) {
      if (frame.size() < at + 4) return std::nullopt;
      table.streamBytes = BigEndian(frame, at, 4);
      at += 4;
    }
    // A position table that is cut short is left out, but the counts read so far are still
    // returned.
    if ((flags & 4) && frame.size() >= at + 100) {
      table.percentToc.assign(frame.begin() + static_cast<std::ptrdiff_t>(at),
                              frame.begin() + static_cast<std::ptrdiff_t>(at + 100));
    }
    return table;
  }
  // VBRI stands 32 bytes after the header whatever the channels.
  constexpr size_t vbri = 36;
  if (frame.size() >= vbri + 26 && frame.substr(vbri, 4) == "VBRI") {
    VbrTable table;
    table.streamBytes = BigEndian(frame, vbri + 10, 4);
    table.frames = BigEndian(frame, vbri + 14, 4);
    const uint64_t entries = BigEndian(frame, vbri + 18, 2);
    const uint64_t scale = BigEndian(frame, vbri + 20, 2);
    const size_t entrySize = BigEndian(frame, vbri + 22, 2);
    table.framesPerEntry = BigEndian(frame, vbri + 24, 2);
    // The entries are taken only when the frame holds all of them. Otherwise framesPerEntry
    // becomes 0, entryBytes stays empty and the counts remain usable.
    if (entrySize >= 1 && entrySize <= 4 && table.framesPerEntry > 0 &&
        frame.size() >= vbri + 26 + entries * entrySize) {
      for (uint64_t i = 0; i < entries; ++i) {
        // Entries are stored divided by `scale`: a stored 50 with a scale of 8 stands for 400
        // bytes.
        table.entryBytes.push_back(BigEndian(frame, vbri + 26 + i * entrySize, entrySize) * scale);
      }
    } else {
      table.framesPerEntry = 0;
    }
    if (table.frames == 0) return std::nullopt;
    return table;
  }
  return std::nullopt;
}
