#include "kit/Switch.h"

#include "kit/Application.h"

namespace kit {

void Switch::setOn(bool value) {
  on_ = value;
  NoteChange();
}

void Switch::Describe(nlohmann::json& node) const {
  Control::Describe(node);
  node["on"] = on_;
}

}  // namespace kit
