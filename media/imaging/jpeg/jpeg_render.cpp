/*
 * Fits the request to a canvas, picks the decoder's shrink, streams the decoded rows through a
 * ReducingSink into one buffer of the reduced size, sets that upright and encodes it. Declined
 * covers requests outside this path, including a colour space that only decoding shows to be
 * unsupported; Failed means decoding or encoding broke. `jpeg` is assigned only when the outcome
 * is Rendered.
 */
#include "media/imaging/jpeg/jpeg_render.h"

#include <optional>
#include <utility>

#include "media/imaging/jpeg/geometry.h"
#include "media/imaging/jpeg/jpeg_decoding.h"
#include "media/imaging/jpeg/jpeg_encoding.h"
#include "media/imaging/jpeg/orientation.h"
#include "media/imaging/jpeg/pixels.h"
#include "media/imaging/jpeg/reducing_sink.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::imaging {

RenderOutcome RenderJpeg(const std::string& hostPath, const PictureHeader& header, double width, double height,
                         Turn turn, int quality, std::string& jpeg) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (header.format != ImageFormat::Jpeg || !canvas) return RenderOutcome::Declined;
  const int w = canvas->first;
  const int h = canvas->second;
  const int shrink = ShrinkFor(header, w, h);
  // A picture enlarged is left to libvips.
  if (w > Shrunk(header.width, shrink) || h > Shrunk(header.height, shrink)) return RenderOutcome::Declined;

  // Reduced as it is decoded, never held whole, to the size as stored; then set upright and
  // turned in one pass.
  const std::pair<int, int> stored = StoredSize(header, w, h);
  // Declared before the sink, so destroyed after it: when decoding fails, the sink's thread may
  // write here until the sink's destructor joins it.
  Pixels drawn;
  std::string error;
  ReducingSink sink(stored.first, stored.second, [&](int bands) {
    drawn = Pixels::Make(stored.first, stored.second, bands);
    return drawn.data.get();
  });
  const JpegDecoding outcome = DecodeJpeg(hostPath, shrink, sink, error);
  // Joins the reducing thread, if there is one, before `drawn` is moved and read below.
  if (outcome == JpegDecoding::Decoded) sink.Finish();
  if (outcome == JpegDecoding::Unsupported) return RenderOutcome::Declined;
  if (outcome == JpegDecoding::Failed) {
    Log(Level::Debug, "imaging: cannot decode and draw: %s", error.c_str());
    return RenderOutcome::Failed;
  }
  drawn = Upright(std::move(drawn), Combined(header.orientation, turn));
  std::optional<std::string> encoded = EncodeJpeg(drawn.data.get(), drawn.width, drawn.height, drawn.bands, quality);
  if (!encoded) return RenderOutcome::Failed;
  jpeg = std::move(*encoded);
  return RenderOutcome::Rendered;
}

}  // namespace media::imaging
