#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "media/imaging/jpeg/geometry.h"
#include "media/imaging/jpeg/jpeg_decoding.h"
#include "media/imaging/jpeg/reducing_sink.h"
#include "media/imaging/vips/vips_bitmap.h"
#include "media/imaging/vips/vips_codec.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::imaging {
namespace {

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

// Rows straight into a libvips memory image.
class InMemory final : public JpegRowSink {
 public:
  bool Begin(int width, int height, int bands) override {
    std::optional<vips::VImage> image = NewMemoryImage(width, height, bands);
    if (image) image_ = *image;
    return image.has_value();
  }
  uint8_t* Row(int y) override { return VIPS_IMAGE_ADDR(image_.get_image(), 0, y); }
  void Filled(int) override {}

  const vips::VImage& image() const { return image_; }

 private:
  vips::VImage image_;
};

// The JPEG at `hostPath` decoded at 1/`shrink` into `sink`; false for a colour space
// libjpeg leaves to libvips' loader. Throws vips::VError when it cannot be decoded.
bool Decode(const std::string& hostPath, int shrink, JpegRowSink& sink) {
  std::string error;
  const JpegDecoding outcome = DecodeJpeg(hostPath, shrink, sink, error);
  if (outcome == JpegDecoding::Failed) throw vips::VError(error);
  return outcome == JpegDecoding::Decoded;
}

// The picture of a file with `header` decoded upright, a JPEG at ShrinkFor; a JPEG in
// memory, any other being decoded, read once, top to bottom. Throws vips::VError.
vips::VImage Decoding(const std::string& hostPath, const PictureHeader& header, double minWidth, double minHeight) {
  const int shrink = ShrinkFor(header, minWidth, minHeight);
  InMemory whole;
  // libvips' loader takes the colour spaces libjpeg's decoding leaves.
  if (header.format == ImageFormat::Jpeg && Decode(hostPath, shrink, whole)) {
    vips::VImage decoded = whole.image();
    if (header.orientation == 1) return decoded;
    decoded.set(VIPS_META_ORIENTATION, header.orientation);
    return decoded.autorot();
  }
  vips::VImage decoding = ToJpegColour(OpenWith(hostPath, header.format, shrink));
  if (vips_image_get_orientation(decoding.get_image()) == 1) return decoding;
  // Turning upright reads the picture out of order: it is decoded first.
  return decoding.copy_memory().autorot();
}

// A JPEG reduced to width x height (upright) while it is decoded, never held whole, then
// set upright; nothing when the picture is not one (too small, or in a colour space
// libjpeg leaves to libvips). Throws vips::VError.
std::optional<vips::VImage> DecodeReduced(const std::string& hostPath, const PictureHeader& header, int width,
                                          int height) {
  if (header.format != ImageFormat::Jpeg) return std::nullopt;
  const int shrink = ShrinkFor(header, width, height);
  if (width > Shrunk(header.width, shrink) || height > Shrunk(header.height, shrink)) return std::nullopt;
  const std::pair<int, int> stored = StoredSize(header, width, height);
  std::optional<vips::VImage> reduced;
  ReducingSink sink(stored.first, stored.second, [&](int bands) -> uint8_t* {
    reduced = NewMemoryImage(stored.first, stored.second, bands);
    return reduced ? VIPS_IMAGE_ADDR(reduced->get_image(), 0, 0) : nullptr;
  });
  if (!Decode(hostPath, shrink, sink)) return std::nullopt;
  sink.Finish();
  if (!reduced || header.orientation == 1) return reduced;
  reduced->set(VIPS_META_ORIENTATION, header.orientation);
  return reduced->autorot().copy_memory();
}

// The thumbnail a HEIC carries (phones store one of some 320 pixels beside the picture's
// tiles), upright, when it has the picture's shape and at least width x height pixels: it
// decodes in a fraction of the picture's time. Nothing for other formats, a HEIC without
// one, or one too small. Throws vips::VError.
std::optional<vips::VImage> HeifThumbnail(const std::string& hostPath, const PictureHeader& header, int width,
                                          int height) {
  if (header.format != ImageFormat::Heif) return std::nullopt;
  vips::VImage thumbnail = vips::VImage::heifload(
      hostPath.c_str(), vips::VImage::option()->set("thumbnail", true)->set("fail_on", VIPS_FAIL_ON_ERROR));
  const bool swap = vips_image_get_orientation_swap(thumbnail.get_image());
  const int64_t thumbnailWidth = swap ? thumbnail.height() : thumbnail.width();
  const int64_t thumbnailHeight = swap ? thumbnail.width() : thumbnail.height();
  // Without a thumbnail the loader gives the picture itself.
  if (thumbnailWidth >= header.width && thumbnailHeight >= header.height) return std::nullopt;
  if (thumbnailWidth < width || thumbnailHeight < height) return std::nullopt;
  // The same shape, to within a pixel of the thumbnail.
  if (std::abs(thumbnailWidth * header.height - thumbnailHeight * header.width) >
      std::max<int64_t>(header.width, header.height))
    return std::nullopt;
  vips::VImage upright = ToJpegColour(thumbnail);
  if (vips_image_get_orientation(upright.get_image()) == 1) return upright;
  return upright.copy_memory().autorot();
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
    if (std::optional<vips::VImage> thumbnail = HeifThumbnail(hostPath, header, canvas->first, canvas->second))
      return ImageOf(DrawInMemory(*thumbnail, canvas->first, canvas->second, turn));
    vips::VImage decoding = Decoding(hostPath, header, width, height);
    return ImageOf(DrawInMemory(decoding, canvas->first, canvas->second, turn));
  } catch (const vips::VError& error) {
    LogVipsError("imaging: cannot decode and draw", error);
    return std::nullopt;
  }
}

}  // namespace media::imaging
