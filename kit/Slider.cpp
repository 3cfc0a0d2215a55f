#include "kit/Slider.h"

#include <algorithm>

#include "kit/Application.h"

namespace kit {

void Slider::setValue(float value) {
  value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_));
  NoteChange();
}

void Slider::setMinimumValue(float value) {
  minimum_ = value;
  setValue(value_);
}

void Slider::setMaximumValue(float value) {
  maximum_ = value;
  setValue(value_);
}

void Slider::setContinuous(bool value) {
  continuous_ = value;
  NoteChange();
}

void Slider::Describe(nlohmann::json& node) const {
  Control::Describe(node);
  node["value"] = value_;
  node["min"] = minimum_;
  node["max"] = maximum_;
  node["continuous"] = continuous_;
}

}  // namespace kit
