#include "media/imaging/vips/vips_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "media/imaging/jpeg/reduction.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::imaging {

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

std::optional<vips::VImage> NewMemoryImage(int width, int height, int bands) {
  vips::VImage image(vips_image_new_memory());
  vips_image_init_fields(image.get_image(), width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  if (vips_image_write_prepare(image.get_image()) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  return image;
}

vips::VImage ToJpegColour(vips::VImage in) {
  if (in.has_alpha()) {
    // Onto white, as a viewer shows a transparent picture: black text on a clear
    // background stays readable.
    const VipsInterpretation kind = in.interpretation();
    const double white = kind == VIPS_INTERPRETATION_RGB16 || kind == VIPS_INTERPRETATION_GREY16 ? 65535
                         : kind == VIPS_INTERPRETATION_scRGB                                     ? 1
                                                                                                 : 255;
    in = in.flatten(vips::VImage::option()->set("background", std::vector<double>(in.bands() - 1, white)));
  }
  VipsInterpretation target = in.bands() < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (in.interpretation() != target) in = in.colourspace(target);
  if (in.format() != VIPS_FORMAT_UCHAR) in = in.cast(VIPS_FORMAT_UCHAR);
  return in;
}

namespace {

// True when `in` is 8-bit with 1 or 3 bands and width x height is at most its size each way.
bool IsReduction(const vips::VImage& in, int width, int height) {
  return in.format() == VIPS_FORMAT_UCHAR && (in.bands() == 1 || in.bands() == 3) && width <= in.width() &&
         height <= in.height();
}

struct RegionUnref {
  void operator()(VipsRegion* region) const { g_object_unref(region); }
};

// `in` (in memory or being decoded top to bottom) reduced to width x height in memory, its
// rows read once, top to bottom.
vips::VImage Reduce(const vips::VImage& in, int width, int height) {
  constexpr int kRowsAtOnce = 16;
  const int inWidth = in.width();
  const int inHeight = in.height();
  std::optional<vips::VImage> reduced = NewMemoryImage(width, height, in.bands());
  if (!reduced) throw vips::VError("no room for the picture");
  Reduction reduction(inWidth, inHeight, in.bands(), width, height, VIPS_IMAGE_ADDR(reduced->get_image(), 0, 0),
                      kRowsAtOnce);
  std::unique_ptr<VipsRegion, RegionUnref> region(vips_region_new(in.get_image()));
  const size_t inRow = static_cast<size_t>(inWidth) * in.bands();
  for (int top = 0; top < inHeight; top += kRowsAtOnce) {
    VipsRect strip{0, top, inWidth, std::min(kRowsAtOnce, inHeight - top)};
    if (vips_region_prepare(region.get(), &strip) != 0) throw vips::VError();
    for (int y = top; y < top + strip.height; ++y)
      std::memcpy(reduction.Row(y), VIPS_REGION_ADDR(region.get(), 0, y), inRow);
    reduction.Filled(top + strip.height - 1);
  }
  return *reduced;
}

}  // namespace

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

}  // namespace media::imaging
