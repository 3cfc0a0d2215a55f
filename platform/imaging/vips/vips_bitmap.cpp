#include "platform/imaging/vips/vips_bitmap.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/imaging/vips/reduction.h"
#include "platform/log/log.h"

namespace platform::imaging {

bool StartVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = VIPS_INIT("tervane") == 0;
    if (!started) {
      Log(Level::Error, "libvips could not start: %s", vips_error_buffer());
      vips_error_clear();
      return;
    }
    vips_cache_set_max(0);
    // libvips' own warnings (a damaged file, say) go to the system log, not stderr.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) { Log(Level::Debug, "libvips: %s", message); },
        nullptr);
  });
  return started;
}

Image ImageOf(const vips::VImage& pixels, float width, float height) {
  return Image(std::make_shared<Image::Bitmap>(Image::Bitmap{pixels}), pixels.width(), pixels.height(), width, height);
}

Image ImageOf(const vips::VImage& pixels) {
  return ImageOf(pixels, static_cast<float>(pixels.width()), static_cast<float>(pixels.height()));
}

void LogVipsError(const char* what, const vips::VError& error) {
  Log(Level::Debug, "%s: %s", what, error.what());
  vips_error_clear();
}

vips::VImage ToJpegColour(vips::VImage in) {
  if (in.has_alpha()) in = in.flatten();
  VipsInterpretation target = in.bands() < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (in.interpretation() != target) in = in.colourspace(target);
  if (in.format() != VIPS_FORMAT_UCHAR) in = in.cast(VIPS_FORMAT_UCHAR);
  return in;
}

vips::VImage ScaleTo(const vips::VImage& in, int width, int height) {
  if (in.width() == width && in.height() == height) return in;
  if (IsReduction(in, width, height)) return Reduce(in, width, height);
  // Enlarged one way or both by libvips, whose box average takes a reduction the other
  // way part of the way only while the kernel is left at least 4 times.
  constexpr double kReduceGap = 4.0;
  vips::VImage out = in.resize(
      static_cast<double>(width) / in.width(),
      vips::VImage::option()->set("vscale", static_cast<double>(height) / in.height())->set("gap", kReduceGap));
  // The resampler rounds the output size its own way; trim or extend the last pixel.
  if (out.width() != width || out.height() != height)
    out = out.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return out;
}

std::optional<std::pair<int, int>> CanvasFor(double width, double height) {
  auto side = [](double size) -> std::optional<int> {
    if (!std::isfinite(size) || size > kMaxPixels) return std::nullopt;
    return std::max(1, static_cast<int>(std::lround(size)));
  };
  std::optional<int> canvasWidth = side(width);
  std::optional<int> canvasHeight = side(height);
  if (!canvasWidth || !canvasHeight || static_cast<double>(*canvasWidth) * *canvasHeight > kMaxPixels) {
    return std::nullopt;
  }
  return std::pair{*canvasWidth, *canvasHeight};
}

vips::VImage Turned(const vips::VImage& inMemory, Turn turn) {
  VipsAngle angle = VIPS_ANGLE_D0;
  switch (turn) {
    case Turn::None:
      return inMemory;
    case Turn::Half:
      angle = VIPS_ANGLE_D180;
      break;
    case Turn::Clockwise:
      angle = VIPS_ANGLE_D90;
      break;
    case Turn::Anticlockwise:
      angle = VIPS_ANGLE_D270;
      break;
  }
  return inMemory.rot(angle).copy_memory();
}

vips::VImage DrawInMemory(const vips::VImage& in, int width, int height, Turn turn) {
  // A turn reads its source out of order, which a file being decoded cannot give.
  return Turned(ScaleTo(in, width, height).copy_memory(), turn);
}

}  // namespace platform::imaging
