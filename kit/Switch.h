// An on/off switch (UISwitch); acts on ValueChanged.
#pragma once

#include "kit/Control.h"

namespace kit {

class Switch : public Control {
 public:
  using Control::Control;

  bool isOn() const { return on_; }
  void setOn(bool value);

 protected:
  std::string Kind() const override { return "switch"; }
  void Describe(nlohmann::json& node) const override;

 private:
  bool on_ = false;
};

}  // namespace kit
