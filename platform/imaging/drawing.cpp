/*
 * Scales and turns a decoded picture in memory with libvips, turning a libvips exception into a
 * log line and an empty result.
 */
#include "platform/imaging/vips_bitmap.h"

namespace platform::imaging {

std::optional<Image> Draw(const Image& image, double width, double height, Turn turn) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (!canvas) return std::nullopt;
  try {
    vips::VImage drawn = DrawInMemory(image.bitmap().pixels, canvas->first, canvas->second, turn);
    auto bitmap = std::make_shared<Image::Bitmap>(Image::Bitmap{drawn});
    // Taken from the result, not the canvas, whose sides a quarter turn swaps.
    return Image(std::move(bitmap), static_cast<float>(drawn.width()), static_cast<float>(drawn.height()));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot draw", error);
    return std::nullopt;
  }
}

}  // namespace platform::imaging
