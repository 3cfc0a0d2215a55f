// A view the user acts on, with target actions per control event (UIControl).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "kit/View.h"

namespace kit {

enum class ControlEvent { TouchUpInside, ValueChanged };

class Control : public View {
 public:
  using View::View;
  using Action = std::function<void()>;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool value);

  // Runs `action` on the main loop each time `event` happens; actions run in the
  // order added.
  void addTarget(ControlEvent event, Action action);
  void sendActions(ControlEvent event);

 protected:
  void Describe(nlohmann::json& node) const override;

 private:
  bool enabled_ = true;
  std::map<ControlEvent, std::vector<Action>> actions_;
};

}  // namespace kit
