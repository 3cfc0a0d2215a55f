// A JPEG decoded by libjpeg row by row, without libvips' loader and its pipeline, whose
// hand-offs between threads cost more than the work left after decoding at a reduced
// scale. The rows go straight into a libvips memory image, or into a reduction that never
// holds the decoded picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vips/vips8>

namespace platform::imaging {

// Where a decoding puts its rows, top to bottom. Neither call may throw.
class JpegRowSink {
 public:
  static constexpr int kRowsAtOnce = 16;

  // The decoded size and bands (1 grey, 3 RGB); false stops the decoding as failed, with
  // libvips' error text.
  virtual bool Begin(int width, int height, int bands) = 0;
  // Where row y goes; the rows after the last Filled are asked for up to kRowsAtOnce at
  // a time.
  virtual uint8_t* Row(int y) = 0;
  // Rows up to `last` are in.
  virtual void Filled(int last) = 0;

 protected:
  ~JpegRowSink() = default;
};

// The JPEG at `hostPath` decoded at 1/`shrink` scale (1, 2, 4 or 8) into `sink`, as the
// file's pixels stand (no orientation applied): 8-bit RGB, or grey. False, with nothing
// given to the sink, for the colour spaces left to libvips' loader (CMYK, YCCK). Throws
// vips::VError when the file cannot be read, is truncated or is not a JPEG libjpeg can
// decode.
bool DecodeJpeg(const std::string& hostPath, int shrink, JpegRowSink& sink);

// The same decoded into memory: 8-bit sRGB, or B_W for a grey picture.
std::optional<vips::VImage> DecodeJpegInMemory(const std::string& hostPath, int shrink);

}  // namespace platform::imaging
