/*
 * Looks up the orientation tag in the first directory of a TIFF block, reading the bytes in the
 * order its "II" or "MM" mark gives. The first entry with that tag settles the answer, and
 * whatever does not fit the expected layout gives 1, upright.
 */
#include "media/imaging/jpeg/exif_orientation.h"

#include <cstddef>

namespace media::imaging {
namespace {

constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntryBytes = 12;

}  // namespace

int ExifOrientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  bool littleEndian = false;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    littleEndian = true;
  else if (tiff[0] != 'M' || tiff[1] != 'M')
    return 1;
  // Callers check that `at` and the bytes after it are inside.
  auto u16 = [&](size_t at) -> uint32_t {
    return littleEndian ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    // The half at the lower address is the low one in little-endian data and the high one in
    // big-endian data: 00 00 00 08 after "MM" gives high 0, low 8.
    const uint32_t low = u16(at + (littleEndian ? 0 : 2));
    const uint32_t high = u16(at + (littleEndian ? 2 : 0));
    return high << 16 | low;
  };
  if (u16(2) != kTiffMagic) return 1;
  const size_t directory = u32(4);
  if (directory > tiff.size() - 2) return 1;
  const size_t entries = u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kEntryBytes;
    if (entry > tiff.size() - kEntryBytes) return 1;
    if (u16(entry) != kOrientationTag) continue;
    if (u16(entry + 2) != kShortType || u32(entry + 4) < 1) return 1;
    // A short fills the first two of the four value bytes in either byte order; read as 32 bits, a
    // big-endian 00 06 00 00 would not give 6.
    const uint32_t orientation = u16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
  }
  return 1;
}

}  // namespace media::imaging
