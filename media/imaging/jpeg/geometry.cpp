/*
 * Works out the pixel size of a drawing's canvas and how far a JPEG can be shrunk while decoding
 * and still cover the size asked for.
 */
#include "media/imaging/jpeg/geometry.h"

#include <algorithm>
#include <cmath>

namespace media::imaging {

std::optional<std::pair<int, int>> CanvasFor(double width, double height) {
  auto side = [](double size) -> std::optional<int> {
    if (!std::isfinite(size) || size > kMaxPixels) return std::nullopt;
    return std::max(1, static_cast<int>(std::lround(size)));
  };
  std::optional<int> canvasWidth = side(width);
  std::optional<int> canvasHeight = side(height);
  // Multiplied as doubles because the product can overflow an int: 100000 x 100000 passes both
  // side checks but is 10^10 pixels, and is refused.
  if (!canvasWidth || !canvasHeight || static_cast<double>(*canvasWidth) * *canvasHeight > kMaxPixels) {
    return std::nullopt;
  }
  return std::pair{*canvasWidth, *canvasHeight};
}

int ShrinkFor(const PictureHeader& header, double minWidth, double minHeight) {
  if (header.format != ImageFormat::Jpeg || (minWidth <= 0 && minHeight <= 0)) return 1;
  // Strongest shrink first, so the first that fits wins: 4000x3000 for at least 900x700 gives
  // 500x375 at 8, too small, then 1000x750 at 4.
  for (int candidate : {8, 4, 2}) {
    // libvips aborts the process on a shrink that leaves a side of less than a pixel.
    if (std::min(header.width, header.height) < candidate) continue;
    if (Shrunk(header.width, candidate) >= minWidth && Shrunk(header.height, candidate) >= minHeight) return candidate;
  }
  return 1;
}

}  // namespace media::imaging
