#include "ui/TransfersViewController.h"

#include "kit/ImageView.h"

void TransfersViewController::loadView() {
  setTitle("Transfers");
  auto picture = std::make_shared<kit::ImageView>(kit::kScreenBounds);
  picture->setImage(kit::Image::Named("transfers_coming_soon.png"));
  setView(picture);
}
