#include "kit/TabBarController.h"

#include "kit/Application.h"

namespace kit {

void TabBarController::setViewControllers(std::vector<ViewControllerRef> controllers) {
  tabs_ = std::move(controllers);
  selected_ = 0;
  NoteChange();
}

bool TabBarController::setSelectedIndex(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return false;
  selected_ = index;
  NoteChange();
  if (Window* window = Application::Shared().keyWindow()) window->ShowVisibleScreen(false);
  return true;
}

ViewController* TabBarController::selectedViewController() const {
  return tabs_.empty() ? nullptr : tabs_[selected_].get();
}

ViewController& TabBarController::visibleController() {
  ViewController* selected = selectedViewController();
  return selected ? selected->visibleController() : *this;
}

NavigationController* TabBarController::visibleNavigationController() {
  ViewController* selected = selectedViewController();
  return selected ? selected->visibleNavigationController() : nullptr;
}

nlohmann::json TabBarController::TabBarSnapshot() const {
  nlohmann::json items = nlohmann::json::array();
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const TabBarItemRef& item = tabs_[i]->tabBarItem();
    nlohmann::json entry = {{"index", i}, {"title", nullptr}, {"image", nullptr}, {"tag", 0}};
    if (item) {
      if (item->title()) entry["title"] = *item->title();
      if (item->image()) entry["image"] = item->image()->name;
      entry["tag"] = item->tag();
    }
    items.push_back(entry);
  }
  return {{"frame", ToJson(Rect{0, kScreenBounds.height - kTabBarHeight, kScreenBounds.width, kTabBarHeight})},
          {"selected", selected_},
          {"items", items}};
}

}  // namespace kit
