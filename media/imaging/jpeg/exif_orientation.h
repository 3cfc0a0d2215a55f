// The orientation an EXIF block gives a picture, read without libexif: the one tag of the
// first directory (0x0112) that says how the stored pixels stand.
#pragma once

#include <cstdint>
#include <span>

namespace media::imaging {

// The orientation (1 to 8) in the TIFF structure `tiff` (an APP1 segment's data after its
// "Exif\0\0"); 1 when it holds none, a value out of range, or is cut short or malformed.
int ExifOrientation(std::span<const uint8_t> tiff);

}  // namespace media::imaging
