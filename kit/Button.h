// A push button (UIButton of the rounded-rectangle type); acts on TouchUpInside.
#pragma once

#include "kit/Control.h"

namespace kit {

class Button : public Control {
 public:
  using Control::Control;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> value);

 protected:
  std::string Kind() const override { return "button"; }
  void Describe(nlohmann::json& node) const override;

 private:
  std::optional<std::string> title_;
};

}  // namespace kit
