// A tab of the tab bar (UITabBarItem): title, image, tag.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Image.h"

namespace kit {

class TabBarItem {
 public:
  TabBarItem(std::optional<std::string> title, ImageRef image, int tag);

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> value);
  const ImageRef& image() const { return image_; }
  int tag() const { return tag_; }

 private:
  std::optional<std::string> title_;
  ImageRef image_;
  int tag_;
};

using TabBarItemRef = std::shared_ptr<TabBarItem>;

}  // namespace kit
