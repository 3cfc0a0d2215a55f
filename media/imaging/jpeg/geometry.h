// The sizes a drawing works with: its canvas, and the scale a JPEG is decoded at.
#pragma once

#include <optional>
#include <utility>

#include "media/imaging/imaging.h"

namespace media::imaging {

// The canvas of a drawing at width x height: each side rounded to the nearest pixel, at
// least 1; nothing for a size no canvas has.
std::optional<std::pair<int, int>> CanvasFor(double width, double height);

// The smallest of 1/2, 1/4 and 1/8 a JPEG with `header` is decoded at that is still at
// least minWidth x minHeight; 1 for other formats, or when no minimum is given.
int ShrinkFor(const PictureHeader& header, double minWidth, double minHeight);

// A side of `size` pixels decoded at 1/shrink, as libjpeg rounds it.
inline int Shrunk(int size, int shrink) { return (size + shrink - 1) / shrink; }

// A drawing of width x height (upright) as the pixels of a picture with `header` are
// stored: turned by its EXIF orientation, so the sides swap for orientations 5 to 8.
inline std::pair<int, int> StoredSize(const PictureHeader& header, int width, int height) {
  const bool swapped = header.orientation >= 5 && header.orientation <= 8;
  return swapped ? std::pair{height, width} : std::pair{width, height};
}

}  // namespace media::imaging
