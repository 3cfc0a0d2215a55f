// An image of the application package, by file name (UIImage imageNamed:).
#pragma once

#include <memory>
#include <string>

namespace kit {

struct Image {
  std::string name;  // the resource's file name, e.g. "icon2.png"
  int width = 0;     // pixels, from the PNG header; 0 when not a PNG
  int height = 0;

  // The package image `name`, or null when the resource folder has no such file.
  static std::shared_ptr<const Image> Named(const std::string& name);
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace kit
