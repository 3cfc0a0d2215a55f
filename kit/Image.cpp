#include "kit/Image.h"

#include <fstream>

#include "os/resources/resources.h"

namespace kit {

namespace {

int BigEndian32(const unsigned char* bytes) {
  return static_cast<int>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                          uint32_t{bytes[3]});
}

}  // namespace

std::shared_ptr<const Image> Image::Named(const std::string& name) {
  auto path = os::ResourcePath(name);
  if (!path) return nullptr;
  auto image = std::make_shared<Image>();
  image->name = name;
  // A PNG's size stands in its IHDR chunk, right after the 8-byte signature.
  unsigned char head[24] = {};
  std::ifstream file(*path, std::ios::binary);
  if (file.read(reinterpret_cast<char*>(head), sizeof head) && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
    image->width = BigEndian32(head + 16);
    image->height = BigEndian32(head + 20);
  }
  return image;
}

}  // namespace kit
