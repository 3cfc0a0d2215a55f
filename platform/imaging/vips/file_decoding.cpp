#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/imaging/vips/jpeg_decoding.h"
#include "platform/imaging/vips/reduction_alongside.h"
#include "platform/imaging/vips/vips_bitmap.h"
#include "platform/imaging/vips/vips_codec.h"
#include "platform/log/log.h"

namespace platform::imaging {
namespace {

int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Opens `hostPath` with the loader of `format`; nothing is decoded until pixels are
// asked for, and they are read top to bottom once.
vips::VImage OpenWith(const std::string& hostPath, ImageFormat format, int jpegShrink) {
  vips::VOption* options =
      vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR);
  switch (format) {
    case ImageFormat::Jpeg:
      return vips::VImage::jpegload(hostPath.c_str(), options->set("shrink", jpegShrink));
    case ImageFormat::Png:
      return vips::VImage::pngload(hostPath.c_str(), options);
    case ImageFormat::Webp:
      return vips::VImage::webpload(hostPath.c_str(), options);
    case ImageFormat::Tiff:
      return vips::VImage::tiffload(hostPath.c_str(), options);
    case ImageFormat::Heif:
      return vips::VImage::heifload(hostPath.c_str(), options);
    case ImageFormat::Gif:
      break;
  }
  return vips::VImage::gifload(hostPath.c_str(), options);
}

// The smallest of 1/2, 1/4 and 1/8 a JPEG with `header` is decoded at that is still at
// least minWidth x minHeight; 1 for other formats, or when no minimum is given.
int ShrinkFor(const PictureHeader& header, double minWidth, double minHeight) {
  if (header.format != ImageFormat::Jpeg || (minWidth <= 0 && minHeight <= 0)) return 1;
  for (int candidate : {8, 4, 2}) {
    // libvips aborts the process on a shrink that leaves a side of less than a pixel.
    if (std::min(header.width, header.height) < candidate) continue;
    if (CeilDiv(header.width, candidate) >= minWidth && CeilDiv(header.height, candidate) >= minHeight)
      return candidate;
  }
  return 1;
}

// The picture of a file with `header` decoded upright, a JPEG at ShrinkFor; a JPEG in
// memory, any other being decoded, read once, top to bottom. Throws vips::VError.
vips::VImage Decoding(const std::string& hostPath, const PictureHeader& header, double minWidth, double minHeight) {
  const int shrink = ShrinkFor(header, minWidth, minHeight);
  if (header.format == ImageFormat::Jpeg) {
    // libvips' loader takes the colour spaces libjpeg's decoding leaves.
    if (std::optional<vips::VImage> decoded = DecodeJpegInMemory(hostPath, shrink)) {
      if (header.orientation == 1) return *decoded;
      decoded->set(VIPS_META_ORIENTATION, header.orientation);
      return decoded->autorot();
    }
  }
  vips::VImage decoding = ToJpegColour(OpenWith(hostPath, header.format, shrink));
  if (vips_image_get_orientation(decoding.get_image()) == 1) return decoding;
  // Turning upright reads the picture out of order: it is decoded first.
  return decoding.copy_memory().autorot();
}

// An upright JPEG reduced to width x height while it is decoded, never held whole;
// nothing when the picture is not one (turned by its orientation, too small, or in a
// colour space libjpeg leaves to libvips). Throws vips::VError.
std::optional<vips::VImage> DecodeReduced(const std::string& hostPath, const PictureHeader& header, int width,
                                          int height) {
  if (header.format != ImageFormat::Jpeg || header.orientation != 1) return std::nullopt;
  const int shrink = ShrinkFor(header, width, height);
  const int decodedWidth = CeilDiv(header.width, shrink);
  const int decodedHeight = CeilDiv(header.height, shrink);
  if (width > decodedWidth || height > decodedHeight) return std::nullopt;
  // A picture this small once decoded is reduced on the calling thread: the reduction is
  // then too little work for a thread of its own to pay.
  constexpr double kAlongsideFromPixels = 512 * 1024;
  if (static_cast<double>(decodedWidth) * decodedHeight < kAlongsideFromPixels) {
    std::optional<vips::VImage> decoded = DecodeJpegInMemory(hostPath, shrink);
    if (!decoded) return std::nullopt;
    return Reduce(*decoded, width, height);
  }
  ReductionAlongside reduction(width, height);
  if (!DecodeJpeg(hostPath, shrink, reduction)) return std::nullopt;
  return reduction.Finish();
}

// The formats read, by the nickname of the loader libvips finds for a file's contents.
constexpr std::pair<std::string_view, ImageFormat> kLoaders[] = {
    {"jpegload", ImageFormat::Jpeg}, {"pngload", ImageFormat::Png},   {"gifload", ImageFormat::Gif},
    {"webpload", ImageFormat::Webp}, {"tiffload", ImageFormat::Tiff}, {"heifload", ImageFormat::Heif},
};

}  // namespace

std::optional<PictureHeader> VipsCodec::ReadHeader(const std::string& hostPath) {
  if (!StartVips()) return std::nullopt;
  // The loader is chosen by the file's contents, and only these are trusted (not, say,
  // ImageMagick's or a PDF renderer).
  const char* loader = vips_foreign_find_load(hostPath.c_str());
  std::string_view nickname = loader ? vips_nickname_find(g_type_from_name(loader)) : "";
  vips_error_clear();
  const auto* known = std::find_if(std::begin(kLoaders), std::end(kLoaders),
                                   [&](const auto& entry) { return entry.first == nickname; });
  if (known == std::end(kLoaders)) {
    Log(Level::Debug, "imaging: %s is not a JPEG, PNG, GIF, WebP, TIFF or HEIF picture", hostPath.c_str());
    return std::nullopt;
  }
  const ImageFormat format = known->second;

  try {
    vips::VImage header = OpenWith(hostPath, format, 1);
    if (static_cast<double>(header.width()) * header.height() > kMaxPixels) {
      Log(Level::Debug, "imaging: %s has more than 100 megapixels (%dx%d)", hostPath.c_str(), header.width(),
          header.height());
      return std::nullopt;
    }
    bool swap = vips_image_get_orientation_swap(header.get_image());
    int width = swap ? header.height() : header.width();
    int height = swap ? header.width() : header.height();
    return PictureHeader{format, width, height, vips_image_get_orientation(header.get_image())};
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot read the header", error);
    return std::nullopt;
  }
}

std::optional<Image> VipsCodec::Load(const std::string& hostPath, const PictureHeader& header, double minWidth,
                                     double minHeight) {
  try {
    vips::VImage decoded = Decoding(hostPath, header, minWidth, minHeight).copy_memory();
    return ImageOf(decoded, static_cast<float>(header.width), static_cast<float>(header.height));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot decode", error);
    return std::nullopt;
  }
}

std::optional<Image> VipsCodec::LoadDrawn(const std::string& hostPath, const PictureHeader& header, double width,
                                          double height, Turn turn) {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (!canvas) return std::nullopt;
  try {
    if (std::optional<vips::VImage> reduced = DecodeReduced(hostPath, header, canvas->first, canvas->second))
      return ImageOf(Turned(*reduced, turn));
    vips::VImage decoding = Decoding(hostPath, header, width, height);
    return ImageOf(DrawInMemory(decoding, canvas->first, canvas->second, turn));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot decode and draw", error);
    return std::nullopt;
  }
}

}  // namespace platform::imaging
