// Baseline JPEG encoding by libjpeg: what every TiVo model decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace media::imaging {

// A quality of 0 to 1 on libjpeg's scale: round(quality x 100) clamped to 1...100.
int JpegQuality(float quality);

// `pixels` (width x height, 8-bit, 1 grey or 3 RGB bands, row after row) as baseline YCbCr
// JPEG bytes (grey ones too) at `quality` (1 to 100), with chroma halved each way below 90: a JFIF
// APP0 segment and no other metadata, so no orientation turns pixels that are already
// upright. Nothing on failure.
std::optional<std::string> EncodeJpeg(const uint8_t* pixels, int width, int height, int bands, int quality);

}  // namespace media::imaging
