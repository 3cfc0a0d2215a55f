/*
 * Builds the button list, adds the alert to the shared Application's list and takes it out when a
 * button is chosen. That list is the only record of whether the alert is shown, so a dismissal
 * looks there first.
 */
#include "kit/AlertView.h"

#include "kit/Application.h"

namespace kit {

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : id_(NextObjectId()),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(delegate),
      hasCancel_(cancelButtonTitle.has_value()) {
  // The cancel title goes in first to get index 0; without one, index 0 is the first of the other
  // buttons.
  if (cancelButtonTitle) buttons_.push_back(*cancelButtonTitle);
  for (auto& other : otherButtonTitles) buttons_.push_back(std::move(other));
}

// shared_from_this needs a shared_ptr that already owns the alert; otherwise it throws
// std::bad_weak_ptr.
void AlertView::show() { Application::Shared().AddAlert(shared_from_this()); }

bool AlertView::dismissWithClickedButtonIndex(int index) {
  Application& app = Application::Shared();
  bool shown = false;
  for (const auto& alert : app.alerts()) shown = shown || alert.get() == this;
  if (!shown || index < 0 || index >= static_cast<int>(buttons_.size())) return false;
  auto self = shared_from_this();  // the Application's hold goes now
  // Removed before the delegate is told, so the delegate can show another alert with this one
  // already gone.
  app.RemoveAlert(*this);
  if (delegate_) delegate_->clickedButtonAtIndex(*this, index);
  return true;
}

nlohmann::json AlertView::Snapshot() const {
  nlohmann::json buttons = nlohmann::json::array();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons.push_back({{"index", i}, {"title", buttons_[i]}, {"cancel", hasCancel_ && i == 0}});
  }
  return {{"id", id_},
          {"title", title_ ? nlohmann::json(*title_) : nlohmann::json(nullptr)},
          {"message", message_ ? nlohmann::json(*message_) : nlohmann::json(nullptr)},
          {"buttons", buttons}};
}

}  // namespace kit
