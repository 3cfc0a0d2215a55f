/*
 * Stores the button's title and adds it to the control's JSON, as null when unset.
 */
#include "kit/Button.h"

#include "kit/Application.h"

namespace kit {

void Button::setTitle(std::optional<std::string> value) {
  title_ = std::move(value);
  NoteChange();
}

void Button::Describe(nlohmann::json& node) const {
  Control::Describe(node);
  node["title"] = title_ ? nlohmann::json(*title_) : nlohmann::json(nullptr);
}

}  // namespace kit
