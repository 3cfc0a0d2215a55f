#include <algorithm>
#include <cmath>
#include <string>

#include "platform/imaging/vips/vips_bitmap.h"
#include "platform/imaging/vips/vips_codec.h"

namespace platform::imaging {
namespace {

// A JFIF 1.01 APP0 segment: no units, a 1:1 pixel aspect, no thumbnail.
constexpr char kJfifSegment[] = {'\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

// libvips leaves the JFIF segment out of a stripped JPEG; some TiVo models show a broken
// picture without it, so it goes back in right after the start-of-image marker.
void InsertJfifSegment(std::string& jpeg) {
  bool hasApp0 = jpeg.size() >= 4 && jpeg[2] == '\xFF' && jpeg[3] == '\xE0';
  if (jpeg.size() >= 2 && jpeg.compare(0, 2, "\xFF\xD8") == 0 && !hasApp0) {
    jpeg.insert(2, kJfifSegment, sizeof kJfifSegment);
  }
}

}  // namespace

std::optional<std::string> VipsCodec::EncodeJPEG(const Image& image, float quality) {
  double scaled = std::isfinite(quality) ? std::round(static_cast<double>(quality) * 100) : 1;
  int q = static_cast<int>(std::clamp(scaled, 1.0, 100.0));
  try {
    // Baseline, YCbCr and no metadata: what every TiVo model decodes, and no EXIF
    // orientation to turn a picture whose pixels are already upright.
    VipsBlob* blob = image.bitmap().pixels.jpegsave_buffer(
        vips::VImage::option()->set("Q", q)->set("strip", true)->set("interlace", false));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string bytes(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    InsertJfifSegment(bytes);
    return bytes;
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot encode JPEG", error);
    return std::nullopt;
  }
}

}  // namespace platform::imaging
