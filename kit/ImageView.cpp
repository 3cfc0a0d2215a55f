#include "kit/ImageView.h"

#include "kit/Application.h"

namespace kit {

void ImageView::setImage(ImageRef value) {
  image_ = std::move(value);
  NoteChange();
}

void ImageView::Describe(nlohmann::json& node) const {
  node["image"] = image_ ? nlohmann::json(image_->name) : nlohmann::json(nullptr);
  node["imageSize"] = image_ ? nlohmann::json::array({image_->width, image_->height}) : nlohmann::json(nullptr);
}

}  // namespace kit
