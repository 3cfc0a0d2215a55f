// Image loading, drawing and JPEG encoding: what the phone's UIImage and Core Graphics
// did for the photo provider, on libvips and libjpeg. Files are JPEG, PNG, GIF, WebP, TIFF, or HEIF
// (HEIC and AVIF); a picture is decoded with its EXIF orientation applied, a JPEG at 1/2,
// 1/4 or 1/8 scale when that still gives the size the caller needs.
//
// Every operation may run on any thread, several at once; none takes a lock. A JPEG's
// header is read, and the picture drawn and encoded by RenderJPEG, by libjpeg in the
// program; the rest of the work is done by the imaging module (codec.h), loaded when it is
// first needed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/fs/fs.h"

namespace media::imaging {

// Pictures with more pixels than this are refused like files that cannot be decoded.
inline constexpr double kMaxPixels = 100'000'000;

// A decoded picture in memory. Its reported size is the size of the picture it stands
// for (a picture decoded at a reduced scale reports the file's full size); its bitmap
// has the pixel size. Immutable; copies share the bitmap.
class Image {
 public:
  struct Bitmap;  // the pixels; defined by the implementation

  Image(std::shared_ptr<const Bitmap> bitmap, int pixelWidth, int pixelHeight, float width, float height)
      : bitmap_(std::move(bitmap)),
        pixelWidth_(pixelWidth),
        pixelHeight_(pixelHeight),
        width_(width),
        height_(height) {}

  float width() const { return width_; }
  float height() const { return height_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  const Bitmap& bitmap() const { return *bitmap_; }

 private:
  std::shared_ptr<const Bitmap> bitmap_;
  int pixelWidth_;
  int pixelHeight_;
  float width_;
  float height_;
};

// The turns of a drawing, as the bitmap's top-left corner sees them.
enum class Turn { None, Half, Clockwise, Anticlockwise };

// The file formats that are read; any other is refused.
enum class ImageFormat { Jpeg, Png, Gif, Webp, Tiff, Heif };

// What a picture file's header says: its format, its size with its EXIF orientation
// applied, and that orientation (1 to 8; 1 is upright as stored).
struct PictureHeader {
  ImageFormat format;
  int width;
  int height;
  int orientation;
};

// What RenderJPEG did: drawn and encoded; declined (not a picture it draws: LoadDrawn is the
// way); or failed as LoadDrawn would.
enum class RenderOutcome { Rendered, Declined, Failed };

// A picture file of one of those formats whose header has been read; nothing is decoded yet.
class ImageFile {
 public:
  // Nothing when the path is refused, names no regular file, holds another format, has
  // a header that cannot be read, or a picture of more than kMaxPixels.
  static std::optional<ImageFile> Open(std::string_view phonePath, const os::fs::FileSystem& files = os::fs::Process());

  // The picture's size with its EXIF orientation applied.
  int width() const { return header_.width; }
  int height() const { return header_.height; }

  // Decodes the picture, orientation applied. A JPEG is decoded at the smallest of
  // 1/2, 1/4 and 1/8 scale that is still at least minWidth x minHeight (full scale
  // when none is, or both are 0). Reports the file's size. Nothing when the data is
  // truncated or corrupt.
  std::optional<Image> Load(double minWidth = 0, double minHeight = 0) const;

  // The picture as Draw(*Load(width, height), width, height, turn) gives it, without
  // holding the decoded picture: it is scaled while it is decoded. Nothing as for Load
  // or Draw.
  std::optional<Image> LoadDrawn(double width, double height, Turn turn) const;

  // The picture as LoadDrawn(width, height, turn) draws it, into `jpeg` as EncodeJPEG
  // encodes it at `quality`, without the imaging module: for a JPEG libjpeg decodes (not
  // CMYK) drawn no larger than it is; declined for any other.
  RenderOutcome RenderJPEG(double width, double height, Turn turn, float quality, std::string& jpeg) const;

  // Decodes the picture fitted into maxWidth x maxHeight, never enlarged; the
  // reported size is the pixel size. Nothing as for Load.
  std::optional<Image> LoadFitted(int maxWidth, int maxHeight) const;

 private:
  ImageFile(std::string hostPath, PictureHeader header) : hostPath_(std::move(hostPath)), header_(header) {}

  std::string hostPath_;
  PictureHeader header_;
};

// The whole picture drawn scaled to width x height (each rounded to the nearest pixel,
// at least 1), then turned; the result's size is the turned size. Nothing on failure.
std::optional<Image> Draw(const Image& image, double width, double height, Turn turn);

// Baseline JPEG bytes with quality round(quality x 100) clamped to 1...100, beginning
// with a JFIF APP0 segment and carrying no other metadata. Nothing on failure.
std::optional<std::string> EncodeJPEG(const Image& image, float quality);

}  // namespace media::imaging
