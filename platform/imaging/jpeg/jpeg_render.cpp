#include "platform/imaging/jpeg/jpeg_render.h"

#include <optional>
#include <utility>

#include "platform/imaging/jpeg/geometry.h"
#include "platform/imaging/jpeg/jpeg_decoding.h"
#include "platform/imaging/jpeg/jpeg_encoding.h"
#include "platform/imaging/jpeg/orientation.h"
#include "platform/imaging/jpeg/pixels.h"
#include "platform/imaging/jpeg/reducing_sink.h"
#include "platform/log/log.h"

namespace platform::imaging {

RenderOutcome RenderJpeg(const std::string& hostPath, const PictureHeader& header, double width, double height,
                         Turn turn, int quality, std::string& jpeg) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (header.format != ImageFormat::Jpeg || !canvas) return RenderOutcome::Declined;
  const int w = canvas->first;
  const int h = canvas->second;
  const int shrink = ShrinkFor(header, w, h);
  // A picture enlarged is left to libvips.
  if (w > Shrunk(header.width, shrink) || h > Shrunk(header.height, shrink)) return RenderOutcome::Declined;

  // Reduced as it is decoded, never held whole, then set upright and turned in one pass.
  // The pixels are stored turned by their orientation, so the reduction is to the turned
  // size.
  const bool swapped = header.orientation >= 5 && header.orientation <= 8;
  const int storedWidth = swapped ? h : w;
  const int storedHeight = swapped ? w : h;
  Pixels drawn;
  std::string error;
  ReducingSink sink(storedWidth, storedHeight, [&](int bands) {
    drawn = Pixels::Make(storedWidth, storedHeight, bands);
    return drawn.data.get();
  });
  const JpegDecoding outcome = DecodeJpeg(hostPath, shrink, sink, error);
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

}  // namespace platform::imaging
