// A JPEG drawn and encoded in one go, by libjpeg and the reduction alone: what a TiVo asks
// of a camera picture most of the time, done without libvips, whose libraries would take
// some 20 MB of the server's memory once loaded.
#pragma once

#include <string>

#include "media/imaging/imaging.h"

namespace media::imaging {

// The JPEG at `hostPath` with `header` drawn at width x height and turned, as LoadDrawn
// draws it, into `jpeg` as EncodeJPEG encodes it at `quality` (1 to 100).
RenderOutcome RenderJpeg(const std::string& hostPath, const PictureHeader& header, double width, double height,
                         Turn turn, int quality, std::string& jpeg);

}  // namespace media::imaging
