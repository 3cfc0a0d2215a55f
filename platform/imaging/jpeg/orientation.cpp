/*
 * Sets a stored picture upright by filling each output pixel from the place its orientation number
 * gives, and expresses a turn as such a number so that both use one pixel mapping.
 */
#include "platform/imaging/jpeg/orientation.h"

#include <cstring>
#include <utility>

namespace platform::imaging {

int OrientationOf(Turn turn) {
  switch (turn) {
    case Turn::None:
      break;
    case Turn::Half:
      return 3;
    case Turn::Clockwise:
      return 6;
    case Turn::Anticlockwise:
      return 8;
  }
  return 1;
}

Pixels Upright(Pixels stored, int orientation) {
  // 1, and numbers out of range, need no change; past here only 2 to 8 remain.
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored.width;
  const int h = stored.height;
  const bool swapped = orientation >= 5;
  Pixels out = Pixels::Make(swapped ? h : w, swapped ? w : h, stored.bands);
  // Where the pixel at (x, y) of the upright picture is stored.
  auto source = [&](int x, int y) -> std::pair<int, int> {
    switch (orientation) {
      case 2:
        return {w - 1 - x, y};
      case 3:
        return {w - 1 - x, h - 1 - y};
      case 4:
        return {x, h - 1 - y};
      case 5:
        return {y, x};
      // For a stored 3x2 picture the output is 2x3, and its (0, 0) comes from stored (0, 1), the
      // bottom left.
      case 6:
        return {y, h - 1 - x};
      case 7:
        return {w - 1 - y, h - 1 - x};
      // Only 8 gets here.
      default:
        return {w - 1 - y, x};
    }
  };
  const size_t bands = static_cast<size_t>(stored.bands);
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.Row(y);
    for (int x = 0; x < out.width; ++x) {
      const auto [sx, sy] = source(x, y);
      std::memcpy(row + x * bands, stored.Row(sy) + sx * bands, bands);
    }
  }
  return out;
}

}  // namespace platform::imaging
