/*
 * Encodes an image as JPEG through libvips, with its metadata stripped, and returns the bytes, or
 * logs the error and returns nothing when libvips throws.
 */
#include <algorithm>
#include <cmath>

#include "platform/imaging/vips_bitmap.h"

namespace platform::imaging {

std::optional<std::string> EncodeJPEG(const Image& image, float quality) {
  double scaled = std::isfinite(quality) ? std::round(static_cast<double>(quality) * 100) : 1;
  int q = static_cast<int>(std::clamp(scaled, 1.0, 100.0));
  try {
    VipsBlob* blob = image.bitmap().pixels.jpegsave_buffer(vips::VImage::option()->set("Q", q)->set("strip", true));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    // Copied before the unref below, which can free the blob's memory.
    std::string bytes(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot encode JPEG", error);
    return std::nullopt;
  }
}

}  // namespace platform::imaging
