#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/imaging/vips_bitmap.h"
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

// The picture of a width x height (upright) file being decoded, upright, a JPEG at the
// smallest of 1/2, 1/4 and 1/8 scale still at least minWidth x minHeight; read once, top
// to bottom. Throws vips::VError.
vips::VImage Decoding(const std::string& hostPath, ImageFormat format, int width, int height, double minWidth,
                      double minHeight) {
  int shrink = 1;
  if (format == ImageFormat::Jpeg && (minWidth > 0 || minHeight > 0)) {
    for (int candidate : {8, 4, 2}) {
      // libvips aborts the process on a shrink that leaves a side of less than a pixel.
      if (std::min(width, height) < candidate) continue;
      if (CeilDiv(width, candidate) >= minWidth && CeilDiv(height, candidate) >= minHeight) {
        shrink = candidate;
        break;
      }
    }
  }
  vips::VImage decoding = ToJpegColour(OpenWith(hostPath, format, shrink));
  if (vips_image_get_orientation(decoding.get_image()) == 1) return decoding;
  // Turning upright reads the picture out of order: it is decoded first.
  return decoding.copy_memory().autorot();
}

// The formats read, by the nickname of the loader libvips finds for a file's contents.
constexpr std::pair<std::string_view, ImageFormat> kLoaders[] = {
    {"jpegload", ImageFormat::Jpeg}, {"pngload", ImageFormat::Png},   {"gifload", ImageFormat::Gif},
    {"webpload", ImageFormat::Webp}, {"tiffload", ImageFormat::Tiff}, {"heifload", ImageFormat::Heif},
};

}  // namespace

std::optional<ImageFile> ImageFile::Open(std::string_view phonePath) {
  if (!StartVips()) return std::nullopt;
  std::optional<fs::FileInfo> info = fs::Stat(phonePath);
  std::optional<std::string> host = fs::HostPath(phonePath);
  if (!info || !info->isRegularFile || !host) return std::nullopt;

  // The loader is chosen by the file's contents, and only these are trusted (not, say,
  // ImageMagick's or a PDF renderer).
  const char* loader = vips_foreign_find_load(host->c_str());
  std::string_view nickname = loader ? vips_nickname_find(g_type_from_name(loader)) : "";
  vips_error_clear();
  const auto* known = std::find_if(std::begin(kLoaders), std::end(kLoaders),
                                   [&](const auto& entry) { return entry.first == nickname; });
  if (known == std::end(kLoaders)) {
    Log(Level::Debug, "imaging: %s is not a JPEG, PNG, GIF, WebP, TIFF or HEIF picture", host->c_str());
    return std::nullopt;
  }
  const ImageFormat format = known->second;

  try {
    vips::VImage header = OpenWith(*host, format, 1);
    if (static_cast<double>(header.width()) * header.height() > kMaxPixels) {
      Log(Level::Debug, "imaging: %s has more than 100 megapixels (%dx%d)", host->c_str(), header.width(),
          header.height());
      return std::nullopt;
    }
    bool swap = vips_image_get_orientation_swap(header.get_image());
    int width = swap ? header.height() : header.width();
    int height = swap ? header.width() : header.height();
    return ImageFile(*host, format, width, height);
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot read the header", error);
    return std::nullopt;
  }
}

std::optional<Image> ImageFile::Load(double minWidth, double minHeight) const {
  try {
    vips::VImage decoded = Decoding(hostPath_, format_, width_, height_, minWidth, minHeight).copy_memory();
    auto bitmap = std::make_shared<Image::Bitmap>(Image::Bitmap{decoded});
    return Image(std::move(bitmap), static_cast<float>(width_), static_cast<float>(height_));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot decode", error);
    return std::nullopt;
  }
}

std::optional<Image> ImageFile::LoadDrawn(double width, double height, Turn turn) const {
  std::optional<std::pair<int, int>> canvas = CanvasFor(width, height);
  if (!canvas) return std::nullopt;
  try {
    vips::VImage decoding = Decoding(hostPath_, format_, width_, height_, width, height);
    vips::VImage drawn = DrawInMemory(decoding, canvas->first, canvas->second, turn);
    auto bitmap = std::make_shared<Image::Bitmap>(Image::Bitmap{drawn});
    return Image(std::move(bitmap), static_cast<float>(drawn.width()), static_cast<float>(drawn.height()));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot decode and draw", error);
    return std::nullopt;
  }
}

std::optional<Image> ImageFile::LoadFitted(int maxWidth, int maxHeight) const {
  double scale = std::min({1.0, static_cast<double>(maxWidth) / width_, static_cast<double>(maxHeight) / height_});
  auto side = [scale](int full) { return static_cast<double>(std::max(1L, std::lround(full * scale))); };
  return LoadDrawn(side(width_), side(height_), Turn::None);
}

}  // namespace platform::imaging
