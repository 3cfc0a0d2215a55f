// A JPEG decoded by libjpeg straight into a libvips memory image, without libvips' loader
// and its pipeline: for a picture small enough to hold whole once scaled on decode, that
// pipeline's hand-offs between threads cost more than the little work left after decoding.
#pragma once

#include <optional>
#include <string>
#include <vips/vips8>

namespace platform::imaging {

// The JPEG at `hostPath` decoded at 1/`shrink` scale (1, 2, 4 or 8) into memory, as the
// file's pixels stand (no orientation applied): 8-bit sRGB, or B_W for a grey picture.
// Nothing for the colour spaces left to libvips' loader (CMYK, YCCK). Throws vips::VError
// when the file cannot be read, is truncated or is not a JPEG libjpeg can decode.
std::optional<vips::VImage> DecodeJpegInMemory(const std::string& hostPath, int shrink);

}  // namespace platform::imaging
