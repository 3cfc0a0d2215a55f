#include "platform/imaging/jpeg/jpeg_render.h"

#include <cstring>
#include <optional>
#include <utility>

#include "platform/imaging/jpeg/geometry.h"
#include "platform/imaging/jpeg/jpeg_decoding.h"
#include "platform/imaging/jpeg/jpeg_encoding.h"
#include "platform/imaging/jpeg/orientation.h"
#include "platform/imaging/jpeg/pixels.h"
#include "platform/imaging/jpeg/reducing_sink.h"
#include "platform/imaging/jpeg/reduction.h"
#include "platform/log/log.h"

namespace platform::imaging {
namespace {

// Rows into a whole picture in memory.
class Whole final : public JpegRowSink {
 public:
  bool Begin(int width, int height, int bands) override {
    pixels = Pixels::Make(width, height, bands);
    return true;
  }
  uint8_t* Row(int y) override { return pixels.Row(y); }
  void Filled(int) override {}

  Pixels pixels;
};

// `in` reduced to width x height on the calling thread.
Pixels Reduced(const Pixels& in, int width, int height) {
  Pixels out = Pixels::Make(width, height, in.bands);
  Reduction reduction(in.width, in.height, in.bands, width, height, out.data.get(), 1);
  for (int y = 0; y < in.height; ++y) {
    std::memcpy(reduction.Row(y), in.Row(y), in.rowBytes());
    reduction.Filled(y);
  }
  return out;
}

}  // namespace

RenderOutcome RenderJpeg(const std::string& hostPath, const PictureHeader& header, double width, double height,
                         Turn turn, int quality, std::string& jpeg) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (header.format != ImageFormat::Jpeg || !canvas) return RenderOutcome::Declined;
  const int w = canvas->first;
  const int h = canvas->second;
  const int shrink = ShrinkFor(header, w, h);
  // A picture enlarged is left to libvips.
  if (w > Shrunk(header.width, shrink) || h > Shrunk(header.height, shrink)) return RenderOutcome::Declined;

  Pixels drawn;
  std::string error;
  JpegDecoding outcome = JpegDecoding::Failed;
  if (header.orientation == 1) {
    // Reduced as it is decoded, never held whole.
    ReducingSink sink(w, h, [&](int bands) {
      drawn = Pixels::Make(w, h, bands);
      return drawn.data.get();
    });
    outcome = DecodeJpeg(hostPath, shrink, sink, error);
    if (outcome == JpegDecoding::Decoded) sink.Finish();
  } else {
    // Set upright before it is reduced, as Load and Draw do it.
    Whole whole;
    outcome = DecodeJpeg(hostPath, shrink, whole, error);
    if (outcome == JpegDecoding::Decoded) drawn = Reduced(Upright(std::move(whole.pixels), header.orientation), w, h);
  }
  if (outcome == JpegDecoding::Unsupported) return RenderOutcome::Declined;
  if (outcome == JpegDecoding::Failed) {
    Log(Level::Debug, "imaging: cannot decode and draw: %s", error.c_str());
    return RenderOutcome::Failed;
  }
  drawn = Upright(std::move(drawn), OrientationOf(turn));
  std::optional<std::string> encoded = EncodeJpeg(drawn.data.get(), drawn.width, drawn.height, drawn.bands, quality);
  if (!encoded) return RenderOutcome::Failed;
  jpeg = std::move(*encoded);
  return RenderOutcome::Rendered;
}

}  // namespace platform::imaging
