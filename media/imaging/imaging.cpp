/*
 * Opens picture files and gets them loaded, scaled, drawn and encoded, by the imaging module or,
 * for JPEG headers and RenderJPEG, by libjpeg code in the program. Open checks the file and reads
 * its header; the ImageFile it returns holds just the host path and that header, which the loading
 * calls pass on. Whichever call first needs the module loads it, and the calls after it share the
 * result.
 */
#include <algorithm>
#include <cmath>

#include "media/imaging/codec.h"
#include "media/imaging/jpeg/jpeg_decoding.h"
#include "media/imaging/jpeg/jpeg_encoding.h"
#include "media/imaging/jpeg/jpeg_render.h"
#include "os/fs/fs.h"
#include "os/modules/module.h"

namespace media::imaging {
namespace {

// The imaging module, loaded by the first call; nullptr when it cannot be. An Image exists
// only once it has loaded.
Codec* TheCodec() {
  // The result of the first load is kept for the life of the process, a nullptr included, so a
  // failed load is not tried again.
  static Codec* const codec = os::modules::Load<Codec>(kModuleFile);
  return codec;
}

}  // namespace

std::optional<ImageFile> ImageFile::Open(std::string_view phonePath, const os::fs::FileSystem& files) {
  std::optional<os::fs::FileInfo> info = files.Stat(phonePath);
  std::optional<std::string> host = files.HostPath(phonePath);
  if (!info || !info->isRegularFile || !host) return std::nullopt;
  // A JPEG's header is read without the module.
  JpegHeaderRead jpeg = ReadJpegHeader(*host);
  if (jpeg.isJpeg) {
    // A file that begins as a JPEG but has no usable header is refused here; it does not get a
    // second chance with the module's reader.
    if (!jpeg.header) return std::nullopt;
    return ImageFile(std::move(*host), *jpeg.header);
  }
  Codec* codec = TheCodec();
  if (!codec) return std::nullopt;
  std::optional<PictureHeader> header = codec->ReadHeader(*host);
  if (!header) return std::nullopt;
  return ImageFile(std::move(*host), *header);
}

std::optional<Image> ImageFile::Load(double minWidth, double minHeight) const {
  Codec* codec = TheCodec();
  if (!codec) return std::nullopt;
  return codec->Load(hostPath_, header_, minWidth, minHeight);
}

std::optional<Image> ImageFile::LoadDrawn(double width, double height, Turn turn) const {
  Codec* codec = TheCodec();
  if (!codec) return std::nullopt;
  return codec->LoadDrawn(hostPath_, header_, width, height, turn);
}

RenderOutcome ImageFile::RenderJPEG(double width, double height, Turn turn, float quality, std::string& jpeg) const {
  return RenderJpeg(hostPath_, header_, width, height, turn, JpegQuality(quality), jpeg);
}

std::optional<Image> ImageFile::LoadFitted(int maxWidth, int maxHeight) const {
  // The smaller ratio wins so that both sides fit, and 1.0 prevents enlarging: 4000x3000 into
  // 1000x1000 gives min(1, 0.25, 0.333) = 0.25, hence 1000x750.
  double scale =
      std::min({1.0, static_cast<double>(maxWidth) / header_.width, static_cast<double>(maxHeight) / header_.height});
  // A very thin picture keeps at least one pixel: 10000x10 into 100x100 scales by 0.01, and the
  // height of 0.1 would round to 0.
  auto side = [scale](int full) { return static_cast<double>(std::max(1L, std::lround(full * scale))); };
  return LoadDrawn(side(header_.width), side(header_.height), Turn::None);
}

std::optional<Image> Draw(const Image& image, double width, double height, Turn turn) {
  return TheCodec()->Draw(image, width, height, turn);
}

std::optional<std::string> EncodeJPEG(const Image& image, float quality) {
  return TheCodec()->EncodeJPEG(image, quality);
}

}  // namespace media::imaging
