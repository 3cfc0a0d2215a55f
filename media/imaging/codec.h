// The imaging module's side of imaging.h: the work behind ImageFile, Draw and EncodeJPEG,
// on libvips and libjpeg (media/imaging/vips), in a module loaded with the first picture
// opened.
#pragma once

#include <optional>
#include <string>

#include "media/imaging/imaging.h"

namespace media::imaging {

inline constexpr char kModuleFile[] = "tervane-imaging.so";

class Codec {
 public:
  // The header of the picture at `hostPath`; nothing for a file ImageFile::Open refuses.
  virtual std::optional<PictureHeader> ReadHeader(const std::string& hostPath) = 0;
  // ImageFile's Load and LoadDrawn, of the file at `hostPath` with that header.
  virtual std::optional<Image> Load(const std::string& hostPath, const PictureHeader& header, double minWidth,
                                    double minHeight) = 0;
  virtual std::optional<Image> LoadDrawn(const std::string& hostPath, const PictureHeader& header, double width,
                                         double height, Turn turn) = 0;
  virtual std::optional<Image> Draw(const Image& image, double width, double height, Turn turn) = 0;
  virtual std::optional<std::string> EncodeJPEG(const Image& image, float quality) = 0;

 protected:
  ~Codec() = default;
};

}  // namespace media::imaging
