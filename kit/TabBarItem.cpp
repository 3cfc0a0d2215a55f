#include "kit/TabBarItem.h"

#include "kit/Application.h"

namespace kit {

TabBarItem::TabBarItem(std::optional<std::string> title, ImageRef image, int tag)
    : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

void TabBarItem::setTitle(std::optional<std::string> value) {
  title_ = std::move(value);
  NoteChange();
}

}  // namespace kit
