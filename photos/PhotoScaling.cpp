// The geometry of photo delivery: the target size of a request and the two drawings.
#include <cmath>
#include <stdexcept>

#include "photos/Photos.h"

using platform::imaging::Draw;
using platform::imaging::Turn;

Photos::TargetSize Photos::TargetSizeFor(float width, float height, int w, int h) {
  float aspect = width / height;
  TargetSize target;
  if (aspect > 1.0f) {
    target = {static_cast<float>(w),
              static_cast<float>(static_cast<double>(height) / (static_cast<double>(width) / w))};
  } else {
    target = {static_cast<float>(static_cast<double>(width) / (static_cast<double>(height) / h)),
              static_cast<float>(h)};
  }
  // No TiVo shows more than a full HD screen: a larger target only costs time and memory,
  // so it shrinks, keeping its shape, to that many pixels.
  double area = static_cast<double>(target.width) * target.height;
  if (area > kMaxOutputPixels) {
    double shrink = std::sqrt(kMaxOutputPixels / area);
    target = {static_cast<float>(target.width * shrink), static_cast<float>(target.height * shrink)};
  }
  return target;
}

std::optional<Photos::Image> Photos::resizeImage(const Image& image, int w, int h) const {
  if (w <= 0 || h <= 0) return std::nullopt;
  TargetSize target = TargetSizeFor(image.width(), image.height(), w, h);
  return Draw(image, target.width, target.height, Turn::None);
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
  return Draw(image, target.width, target.height, turn);
}
