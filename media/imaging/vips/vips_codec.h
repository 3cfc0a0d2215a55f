// The imaging module: codec.h on libvips.
#pragma once

#include "media/imaging/codec.h"

namespace media::imaging {

class VipsCodec final : public Codec {
 public:
  std::optional<PictureHeader> ReadHeader(const std::string& hostPath) override;
  std::optional<Image> Load(const std::string& hostPath, const PictureHeader& header, double minWidth,
                            double minHeight) override;
  std::optional<Image> LoadDrawn(const std::string& hostPath, const PictureHeader& header, double width, double height,
                                 Turn turn) override;
  std::optional<Image> Draw(const Image& image, double width, double height, Turn turn) override;
  std::optional<std::string> EncodeJPEG(const Image& image, float quality) override;
};

}  // namespace media::imaging
