#include "kit/Control.h"

#include "kit/Application.h"

namespace kit {

void Control::setEnabled(bool value) {
  enabled_ = value;
  NoteChange();
}

void Control::addTarget(ControlEvent event, Action action) { actions_[event].push_back(std::move(action)); }

void Control::sendActions(ControlEvent event) {
  auto found = actions_.find(event);
  if (found == actions_.end()) return;
  // An action may add targets; run the ones present now.
  std::vector<Action> actions = found->second;
  for (const auto& action : actions) action();
}

void Control::Describe(nlohmann::json& node) const { node["enabled"] = enabled_; }

}  // namespace kit
