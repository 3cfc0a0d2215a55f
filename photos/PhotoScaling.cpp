// The geometry of photo delivery: the target size of a request and the two drawings.
#include <stdexcept>

#include "photos/Photos.h"

using platform::imaging::Draw;
using platform::imaging::Turn;

Photos::TargetSize Photos::TargetSizeFor(float width, float height, int w, int h) {
  float aspect = width / height;
  if (aspect > 1.0f) {
    return {static_cast<float>(w), static_cast<float>(static_cast<double>(height) / (static_cast<double>(width) / w))};
  }
  return {static_cast<float>(static_cast<double>(width) / (static_cast<double>(height) / h)), static_cast<float>(h)};
}

std::optional<Photos::Image> Photos::resizeImage(const Image& image, int w, int h) const {
  if (w <= 0 || h <= 0) return std::nullopt;
  TargetSize target = TargetSizeFor(image.width(), image.height(), w, h);
  return Draw(image, target.width, target.height, Turn::None, graphicsLock);
}

std::optional<Photos::Image> Photos::scaleAndRotateImage(const Image& image, int w, int h, int orient) const {
  Turn turn;
  switch (orient) {
    case 0:
      turn = Turn::None;
      break;
    case 1:
      turn = Turn::Half;
      break;
    case 2:
      turn = Turn::Anticlockwise;
      break;
    case 3:
      turn = Turn::Clockwise;
      break;
    default:
      throw std::invalid_argument("Invalid image orientation");
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  // The bitmap is scaled by nw / W and turned, so it fills the canvas: nw x nh, or
  // nh x nw for a quarter turn. (A picture decoded at a reduced scale is stretched to
  // the canvas; its two scale factors differ by less than a pixel.)
  TargetSize target = TargetSizeFor(image.width(), image.height(), w, h);
  return Draw(image, target.width, target.height, turn, graphicsLock);
}
