#include "media/imaging/jpeg/jpeg_encoding.h"

#include "media/imaging/vips/vips_bitmap.h"
#include "media/imaging/vips/vips_codec.h"

namespace media::imaging {

std::optional<std::string> VipsCodec::EncodeJPEG(const Image& image, float quality) {
  // The same encoder as a picture drawn without the module, so both give the same bytes.
  const vips::VImage& pixels = image.bitmap().pixels;
  return EncodeJpeg(static_cast<const uint8_t*>(VIPS_IMAGE_ADDR(pixels.get_image(), 0, 0)), pixels.width(),
                    pixels.height(), pixels.bands(), JpegQuality(quality));
}

}  // namespace media::imaging
