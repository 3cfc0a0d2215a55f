// The orientation tag read from a JPEG's EXIF block, by hand: every offset comes from the
// file, so a block cut short or pointing outside itself must give 1, never a read past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/imaging/jpeg/exif_orientation.h"

namespace {

using media::imaging::ExifOrientation;

// A TIFF block in either byte order whose first directory holds `entries`, each
// {tag, type, count, value}; the first directory at `directoryOffset`.
std::vector<uint8_t> Tiff(bool littleEndian, const std::vector<std::vector<uint32_t>>& entries,
                          uint32_t directoryOffset = 8) {
  std::vector<uint8_t> bytes;
  auto put16 = [&](uint32_t v) {
    if (littleEndian) {
      bytes.push_back(v & 0xFF);
      bytes.push_back(v >> 8 & 0xFF);
    } else {
      bytes.push_back(v >> 8 & 0xFF);
      bytes.push_back(v & 0xFF);
    }
  };
  auto put32 = [&](uint32_t v) {
    if (littleEndian) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    } else {
      put16(v >> 16);
      put16(v & 0xFFFF);
    }
  };
  bytes.push_back(littleEndian ? 'I' : 'M');
  bytes.push_back(littleEndian ? 'I' : 'M');
  put16(42);
  put32(directoryOffset);
  put16(static_cast<uint32_t>(entries.size()));
  for (const std::vector<uint32_t>& entry : entries) {
    put16(entry[0]);
    put16(entry[1]);
    put32(entry[2]);
    // A SHORT value sits in the first two bytes of the value field.
    put16(entry[3]);
    put16(0);
  }
  put32(0);  // no next directory
  return bytes;
}

TEST(ExifOrientationTest, ReadsTheTagOrGivesUpright) {
  const std::vector<uint32_t> make = {0x010F, 2, 4, 0};
  auto orientation = [](uint32_t value) { return std::vector<uint32_t>{0x0112, 3, 1, value}; };
  std::vector<uint8_t> cut = Tiff(true, {make, orientation(6)});
  cut.resize(8 + 2 + 12 + 6);  // the orientation entry cut in half
  std::vector<uint8_t> badMagic = Tiff(true, {orientation(6)});
  badMagic[2] = 43;
  std::vector<uint8_t> manyEntries = Tiff(false, {orientation(6)});
  manyEntries[9] = 0xFF;   // 255 entries said, one there
  manyEntries[11] = 0x10;  // and the first is some other tag

  struct Case {
    const char* what;
    std::vector<uint8_t> tiff;
    int orientation;
  };
  const Case cases[] = {
      {"little-endian, after another tag", Tiff(true, {make, orientation(6)}), 6},
      {"big-endian", Tiff(false, {orientation(8)}), 8},
      {"every value in range", Tiff(false, {orientation(5)}), 5},
      {"no orientation tag", Tiff(true, {make}), 1},
      {"out of range", Tiff(true, {orientation(9)}), 1},
      {"zero", Tiff(true, {orientation(0)}), 1},
      {"not a SHORT", Tiff(true, {{0x0112, 4, 1, 6}}), 1},
      {"no values", Tiff(true, {{0x0112, 3, 0, 6}}), 1},
      {"cut inside the entry", cut, 1},
      {"directory past the end", Tiff(true, {orientation(6)}, 4000), 1},
      {"directory offset near 2^32", Tiff(true, {orientation(6)}, 0xFFFFFFFF), 1},
      {"more entries said than there are", manyEntries, 1},
      {"not TIFF", {'E', 'x', 'i', 'f', 0, 0, 0, 0}, 1},
      {"wrong magic", badMagic, 1},
      {"too short", {'I', 'I', 42}, 1},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ExifOrientation(c.tiff), c.orientation) << c.what;
}

}  // namespace
