/*
 * Folds a turn into an EXIF orientation by table, then rights the pixels in a single copy that
 * walks the result and fetches each pixel from where it is stored.
 */
#include "media/imaging/jpeg/orientation.h"

#include <cstring>
#include <utility>

namespace media::imaging {

// Orientation 6 is righted by a clockwise quarter turn, so a further clockwise turn makes a half
// turn: row 5, column 2 gives 3.
int Combined(int orientation, Turn turn) {
  // By orientation, then by turn: none, half, clockwise, anticlockwise.
  static constexpr int kCombined[8][4] = {{1, 3, 6, 8}, {2, 4, 7, 5}, {3, 1, 8, 6}, {4, 2, 5, 7},
                                          {5, 7, 2, 4}, {6, 8, 3, 1}, {7, 5, 4, 2}, {8, 6, 1, 3}};
  int column = 0;
  switch (turn) {
    case Turn::None:
      break;
    case Turn::Half:
      column = 1;
      break;
    case Turn::Clockwise:
      column = 2;
      break;
    case Turn::Anticlockwise:
      column = 3;
      break;
  }
  const int row = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
  return kCombined[row][column];
}

Pixels Upright(Pixels stored, int orientation) {
  // No pixel is copied here: returning the parameter moves its buffer out.
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored.width;
  const int h = stored.height;
  // From 5 on the sides swap: 4 x 3 stored at orientation 6 becomes 3 x 4, whose top left pixel
  // comes from (0, 2), the stored bottom left.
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
      case 6:
        return {y, h - 1 - x};
      case 7:
        return {w - 1 - y, h - 1 - x};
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

}  // namespace media::imaging
