// A picture's pixels in memory, as the JPEG code passes them: 8-bit, 1 (grey) or 3 (RGB)
// bands, row after row with no gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace media::imaging {

struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::unique_ptr<uint8_t[]> data;

  // Room for width x height x bands, not cleared: every byte is written before it is read.
  static Pixels Make(int width, int height, int bands) {
    const size_t bytes = static_cast<size_t>(width) * height * bands;
    return Pixels{width, height, bands, std::make_unique_for_overwrite<uint8_t[]>(bytes)};
  }
  size_t rowBytes() const { return static_cast<size_t>(width) * bands; }
  uint8_t* Row(int y) { return data.get() + static_cast<size_t>(y) * rowBytes(); }
  const uint8_t* Row(int y) const { return data.get() + static_cast<size_t>(y) * rowBytes(); }
};

}  // namespace media::imaging
