/*
 * Holds the state the whole screen shares, turns it into one JSON snapshot and applies user events
 * to it. The setters record a value and call NoteChange, which raises the version and sees that a
 * notification is posted to the main run loop. An event goes to the front alert if there is one;
 * otherwise it is tried as a tab, then as a navigation bar button, and what is left goes to a
 * table or control in the window's content. Alerts, bar buttons and views are named by id.
 */
#include "kit/Application.h"

#include "kit/Button.h"
#include "kit/NavigationController.h"
#include "kit/Slider.h"
#include "kit/Switch.h"
#include "kit/TabBarController.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "os/runloop/runloop.h"

namespace kit {

namespace {

const char* OrientationName(InterfaceOrientation orientation) {
  switch (orientation) {
    case InterfaceOrientation::Portrait:
      return "portrait";
    case InterfaceOrientation::PortraitUpsideDown:
      return "portraitUpsideDown";
    case InterfaceOrientation::LandscapeLeft:
      return "landscapeLeft";
    case InterfaceOrientation::LandscapeRight:
      return "landscapeRight";
  }
  return "portrait";
}

// The event's member `key` as T, or nothing when absent or of another type.
template <typename T>
std::optional<T> Member(const nlohmann::json& event, const char* key) {
  auto found = event.find(key);
  if (found == event.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::nullopt;
  } else if constexpr (std::is_floating_point_v<T>) {
    // An integer passes too, so a slider value of 1 is as good as 1.0. The integer branch below is
    // stricter: 1.0 is refused there.
    if (!found->is_number()) return std::nullopt;
  } else {
    if (!found->is_number_integer()) return std::nullopt;
  }
  return found->get<T>();
}

}  // namespace

Application& Application::Shared() {
  static Application application;
  return application;
}

void NoteChange() { Application::Shared().NoteChange(); }

void Application::setIdleTimerDisabled(bool value) {
  idleTimerDisabled_ = value;
  NoteChange();
}

void Application::setStatusBarOrientation(InterfaceOrientation value) {
  orientation_ = value;
  NoteChange();
}

void Application::setKeyWindow(Window* value) {
  keyWindow_ = value;
  NoteChange();
}

void Application::AddAlert(AlertViewRef alert) {
  alerts_.push_back(std::move(alert));
  NoteChange();
}

void Application::RemoveAlert(const AlertView& alert) {
  // Matches by address, so an alert that is not in the list removes nothing, though the version
  // still goes up.
  std::erase_if(alerts_, [&alert](const AlertViewRef& shown) { return shown.get() == &alert; });
  NoteChange();
}

void Application::setFirstResponder(TextField* value) {
  firstResponder_ = value;
  NoteChange();
}

void Application::AddObserver(std::function<void(uint64_t)> observer) { observers_.push_back(std::move(observer)); }

void Application::NoteChange() {
  ++version_;
  // Changes made before the posted call runs share it. If three setters take the version from 5 to
  // 8, only the first posts, and observers are called once, with 8.
  if (notifyPending_.exchange(true)) return;
  os::RunLoop::Main().Post([this] {
    // Cleared before the observers run, so a change made by an observer posts a new notification
    // instead of being lost.
    notifyPending_ = false;
    uint64_t now = version_.load();
    for (const auto& observer : observers_) observer(now);
  });
}

nlohmann::json Application::Snapshot() {
  nlohmann::json state;
  state["version"] = version_.load();
  state["screen"] = {{"width", kScreenBounds.width}, {"height", kScreenBounds.height}};
  state["statusBar"] = {{"height", kApplicationFrame.y}, {"orientation", OrientationName(orientation_)}};
  state["idleTimerDisabled"] = idleTimerDisabled_;
  // Null from the start, so these keys are present even without a window, a root controller or a
  // bar.
  state["tabBar"] = nullptr;
  state["navigationBar"] = nullptr;
  state["content"] = nullptr;
  ViewController* root = keyWindow_ ? keyWindow_->rootViewController().get() : nullptr;
  if (root) {
    if (auto* tabs = dynamic_cast<TabBarController*>(root)) state["tabBar"] = tabs->TabBarSnapshot();
    if (NavigationController* nav = root->visibleNavigationController()) {
      state["navigationBar"] = nav->NavigationBarSnapshot();
    }
    // Only the last subview is reported. HandleControlEvent searches the same one, so the two must
    // change together.
    if (!keyWindow_->subviews().empty()) state["content"] = keyWindow_->subviews().back()->Snapshot();
  }
  state["firstResponder"] = firstResponder_ ? nlohmann::json(firstResponder_->id()) : nlohmann::json(nullptr);
  nlohmann::json alerts = nlohmann::json::array();
  for (const auto& alert : alerts_) alerts.push_back(alert->Snapshot());
  state["alerts"] = alerts;
  return state;
}

bool Application::HandleEvent(const nlohmann::json& event) {
  if (!event.is_object()) return false;
  auto type = Member<std::string>(event, "type");
  if (!type) return false;

  // An alert is modal: while one is shown, only its buttons act.
  if (!alerts_.empty()) {
    auto id = Member<uint64_t>(event, "id");
    auto index = Member<int>(event, "index");
    // The id must be that of the front alert, so a late tap meant for an alert that has gone
    // cannot press a button of the next one.
    if (*type != "alertButton" || !id || !index || alerts_.back()->id() != *id) return false;
    return alerts_.back()->dismissWithClickedButtonIndex(*index);
  }

  ViewController* root = keyWindow_ ? keyWindow_->rootViewController().get() : nullptr;
  if (!root) return false;
  if (*type == "tab") {
    auto* tabs = dynamic_cast<TabBarController*>(root);
    auto index = Member<int>(event, "index");
    return tabs && index && tabs->setSelectedIndex(*index);
  }
  NavigationController* nav = root->visibleNavigationController();
  if (*type == "barButton") {
    auto id = Member<uint64_t>(event, "id");
    BarButtonItem* item = nav && id ? nav->FindBarButton(*id) : nullptr;
    if (!item) return false;
    item->tap();
    return true;
  }
  if (*type == "back") {
    // Going back needs a second controller on the stack, and is refused while the top one has a
    // left bar button of its own.
    if (!nav || nav->viewControllers().size() < 2 || nav->topViewController().leftBarButtonItem()) return false;
    return nav->popViewControllerAnimated(true) != nullptr;
  }
  return HandleControlEvent(*type, event);
}

bool Application::HandleControlEvent(const std::string& type, const nlohmann::json& event) {
  auto id = Member<uint64_t>(event, "id");
  // keyWindow_ is not null here: HandleEvent has already returned if there was no window or root
  // controller.
  if (!id || keyWindow_->subviews().empty()) return false;
  View* target = keyWindow_->subviews().back()->Find(*id);
  if (!target) return false;

  // Handled before the Control cast, so a row selection does not go through the isEnabled check
  // below.
  if (type == "selectRow") {
    auto* table = dynamic_cast<TableView*>(target);
    auto section = Member<int>(event, "section");
    auto row = Member<int>(event, "row");
    return table && section && row && table->selectRow({*section, *row});
  }
  auto* control = dynamic_cast<Control*>(target);
  if (!control || !control->isEnabled()) return false;
  if (type == "button") {
    if (!dynamic_cast<Button*>(control)) return false;
    control->sendActions(ControlEvent::TouchUpInside);
    return true;
  }
  if (type == "switch") {
    auto* toggle = dynamic_cast<Switch*>(control);
    auto on = Member<bool>(event, "on");
    if (!toggle || !on) return false;
    // The value is set before the actions run, so an action that reads the switch sees the new
    // state. The slider keeps the same order.
    toggle->setOn(*on);
    toggle->sendActions(ControlEvent::ValueChanged);
    return true;
  }
  if (type == "slider") {
    auto* slider = dynamic_cast<Slider*>(control);
    auto value = Member<double>(event, "value");
    if (!slider || !value) return false;
    slider->setValue(static_cast<float>(*value));
    slider->sendActions(ControlEvent::ValueChanged);
    return true;
  }
  auto* field = dynamic_cast<TextField*>(control);
  if (!field) return false;
  if (type == "beginEditing") return field->becomeFirstResponder();
  if (type == "endEditing" || type == "return") {
    auto text = Member<std::string>(event, "text");
    // The field may not be editing yet, so it takes the focus first; if it refuses, its text stays
    // unchanged.
    if (!text || !field->becomeFirstResponder()) return false;
    field->setText(*text);
    // On return, ending the edit is left to the delegate. The field resigns here only for
    // endEditing or when it has no delegate.
    if (type == "return" && field->delegate()) {
      field->delegate()->textFieldShouldReturn(*field);
    } else {
      field->resignFirstResponder();
    }
    return true;
  }
  return false;
}

}  // namespace kit
