#include "photos/PhotoScaling.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace photo_scaling {

using media::imaging::Draw;
using media::imaging::Turn;

TargetSize TargetSizeFor(float width, float height, int w, int h, Turn turn, double pixelAspect) {
  const bool quarter = turn == Turn::Clockwise || turn == Turn::Anticlockwise;
  // The picture as it stands on the screen, in the TV's pixels.
  double shownWidth = (quarter ? height : width) / pixelAspect;
  double shownHeight = quarter ? width : height;
  double scale = std::min(w / shownWidth, h / shownHeight);
  double outWidth = shownWidth * scale;
  double outHeight = shownHeight * scale;
  // No TiVo shows more than a full HD screen: a larger target only costs time and memory,
  // so it shrinks, keeping its shape, to that many pixels.
  double area = outWidth * outHeight;
  if (area > kMaxOutputPixels) {
    double shrink = std::sqrt(kMaxOutputPixels / area);
    outWidth *= shrink;
    outHeight *= shrink;
  }
  if (quarter) return {static_cast<float>(outHeight), static_cast<float>(outWidth)};
  return {static_cast<float>(outWidth), static_cast<float>(outHeight)};
}

std::optional<Image> Resize(const Image& image, int w, int h, double pixelAspect) {
  if (w <= 0 || h <= 0) return std::nullopt;
  TargetSize target = TargetSizeFor(image.width(), image.height(), w, h, Turn::None, pixelAspect);
  return Draw(image, target.width, target.height, Turn::None);
}

Turn TurnFor(int orient) {
  switch (orient) {
    case 0:
      return Turn::None;
    case 1:
      return Turn::Half;
    case 2:
      return Turn::Anticlockwise;
    case 3:
      return Turn::Clockwise;
    default:
      throw std::invalid_argument("Invalid image orientation");
  }
}

std::optional<Image> ScaleAndRotate(const Image& image, int w, int h, int orient, double pixelAspect) {
  Turn turn = TurnFor(orient);
  if (w <= 0 || h <= 0) return std::nullopt;
  TargetSize target = TargetSizeFor(image.width(), image.height(), w, h, turn, pixelAspect);
  return Draw(image, target.width, target.height, turn);
}

}  // namespace photo_scaling
