#include <cmath>

#include "platform/imaging/vips_bitmap.h"

namespace platform::imaging {
namespace {

// A canvas side: the nearest whole pixel, at least 1; nothing for a size no canvas has.
std::optional<int> CanvasSide(double size) {
  if (!std::isfinite(size) || size > kMaxPixels) return std::nullopt;
  return std::max(1, static_cast<int>(std::lround(size)));
}

}  // namespace

std::optional<Image> Draw(const Image& image, double width, double height, Turn turn) {
  std::optional<int> canvasWidth = CanvasSide(width);
  std::optional<int> canvasHeight = CanvasSide(height);
  if (!canvasWidth || !canvasHeight || static_cast<double>(*canvasWidth) * *canvasHeight > kMaxPixels) {
    return std::nullopt;
  }
  try {
    vips::VImage drawn = ScaleTo(image.bitmap().pixels, *canvasWidth, *canvasHeight);
    switch (turn) {
      case Turn::None:
        break;
      case Turn::Half:
        drawn = drawn.rot(VIPS_ANGLE_D180);
        break;
      case Turn::Clockwise:
        drawn = drawn.rot(VIPS_ANGLE_D90);
        break;
      case Turn::Anticlockwise:
        drawn = drawn.rot(VIPS_ANGLE_D270);
        break;
    }
    drawn = drawn.copy_memory();
    auto bitmap = std::make_shared<Image::Bitmap>(Image::Bitmap{drawn});
    return Image(std::move(bitmap), static_cast<float>(drawn.width()), static_cast<float>(drawn.height()));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot draw", error);
    return std::nullopt;
  }
}

}  // namespace platform::imaging
