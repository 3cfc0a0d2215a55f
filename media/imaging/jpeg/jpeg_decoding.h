// JPEG files read by libjpeg: the header, and the picture row by row, at 1/2, 1/4 or 1/8
// scale when asked, the rows going wherever the caller's sink puts them (a whole picture in
// memory, or a reduction that never holds it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/imaging/imaging.h"

namespace media::imaging {

// Where a decoding puts its rows, top to bottom. Neither call may throw.
class JpegRowSink {
 public:
  static constexpr int kRowsAtOnce = 16;

  // The decoded size and bands (1 grey, 3 RGB); false stops the decoding as failed.
  virtual bool Begin(int width, int height, int bands) = 0;
  // Where row y goes; the rows after the last Filled are asked for up to kRowsAtOnce at
  // a time.
  virtual uint8_t* Row(int y) = 0;
  // Rows up to `last` are in.
  virtual void Filled(int last) = 0;

 protected:
  ~JpegRowSink() = default;
};

// What ReadJpegHeader found: whether the file begins as a JPEG does, and if so its header
// (nothing when that cannot be read or the picture has more than kMaxPixels).
struct JpegHeaderRead {
  bool isJpeg = false;
  std::optional<PictureHeader> header;
};

// The header of the file at `hostPath`, its size and orientation as its EXIF data gives it.
JpegHeaderRead ReadJpegHeader(const std::string& hostPath);

enum class JpegDecoding {
  Decoded,
  Unsupported,  // a colour space libjpeg leaves to libvips' loader (CMYK, YCCK); nothing given to the sink
  Failed,       // the file cannot be read, is truncated or is not a JPEG libjpeg decodes
};

// The JPEG at `hostPath` decoded at 1/`shrink` scale (1, 2, 4 or 8) into `sink`, as the
// file's pixels stand (no orientation applied): 8-bit RGB, or grey. On failure `error`
// says why.
JpegDecoding DecodeJpeg(const std::string& hostPath, int shrink, JpegRowSink& sink, std::string& error);

}  // namespace media::imaging
