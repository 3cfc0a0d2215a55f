/*
 * Draws an already decoded Image on a canvas with a turn; a size that gives no canvas and a
 * libvips error, caught and logged here, both come back as nothing.
 */
#include "media/imaging/jpeg/geometry.h"
#include "media/imaging/vips/vips_bitmap.h"
#include "media/imaging/vips/vips_codec.h"

namespace media::imaging {

std::optional<Image> VipsCodec::Draw(const Image& image, double width, double height, Turn turn) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (!canvas) return std::nullopt;
  try {
    vips::VImage drawn = DrawInMemory(image.bitmap().pixels, canvas->first, canvas->second, turn);
    return ImageOf(drawn);
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot draw", error);
    return std::nullopt;
  }
}

}  // namespace media::imaging
