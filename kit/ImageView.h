// Shows one package image scaled to its frame (UIImageView).
#pragma once

#include "kit/Image.h"
#include "kit/View.h"

namespace kit {

class ImageView : public View {
 public:
  using View::View;

  const ImageRef& image() const { return image_; }
  void setImage(ImageRef value);

 protected:
  std::string Kind() const override { return "image"; }
  void Describe(nlohmann::json& node) const override;

 private:
  ImageRef image_;
};

}  // namespace kit
