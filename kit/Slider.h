// A slider over a range (UISlider); acts on ValueChanged. A continuous slider reports
// every movement, else only where it was let go (the screen decides when to send).
#pragma once

#include "kit/Control.h"

namespace kit {

class Slider : public Control {
 public:
  using Control::Control;

  float value() const { return value_; }
  // Clamped to the range.
  void setValue(float value);
  float minimumValue() const { return minimum_; }
  void setMinimumValue(float value);
  float maximumValue() const { return maximum_; }
  void setMaximumValue(float value);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool value);

 protected:
  std::string Kind() const override { return "slider"; }
  void Describe(nlohmann::json& node) const override;

 private:
  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
  bool continuous_ = true;
};

}  // namespace kit
