// A modal alert (UIAlertView): title, message, a cancel button (index 0) and other
// buttons (index 1 on). show puts it in front of the screen; a button closes it and
// tells the delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(AlertView& alert, int index) = 0;
};

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  // `delegate` is not owned and may be null; it must outlive the alert's showing.
  AlertView(std::optional<std::string> title, std::optional<std::string> message, AlertViewDelegate* delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  AlertView(const AlertView&) = delete;
  AlertView& operator=(const AlertView&) = delete;

  uint64_t id() const { return id_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  // Titles by index: the cancel button first when there is one.
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  bool hasCancelButton() const { return hasCancel_; }

  // Shows the alert above everything (the Application keeps it while shown).
  void show();
  // Closes the alert and tells the delegate. False when not shown or `index` is no button.
  bool dismissWithClickedButtonIndex(int index);

  nlohmann::json Snapshot() const;

 private:
  uint64_t id_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  AlertViewDelegate* delegate_;
  bool hasCancel_;
  std::vector<std::string> buttons_;
};

using AlertViewRef = std::shared_ptr<AlertView>;

}  // namespace kit
