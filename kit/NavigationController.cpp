#include "kit/NavigationController.h"

#include "kit/Application.h"

namespace kit {

namespace {

void ShowInKeyWindow(bool animated) {
  if (Window* window = Application::Shared().keyWindow()) window->ShowVisibleScreen(animated);
}

}  // namespace

NavigationController::NavigationController(ViewControllerRef root) {
  root->setNavigationController(this);
  stack_.push_back(std::move(root));
}

void NavigationController::pushViewController(ViewControllerRef controller, bool animated) {
  if (!controller) return;
  controller->setNavigationController(this);
  stack_.push_back(std::move(controller));
  NoteChange();
  ShowInKeyWindow(animated);
}

ViewControllerRef NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return nullptr;
  ViewControllerRef popped = stack_.back();
  stack_.pop_back();
  popped->setNavigationController(nullptr);
  NoteChange();
  ShowInKeyWindow(animated);
  return popped;
}

nlohmann::json NavigationController::NavigationBarSnapshot() const {
  const ViewController& top = topViewController();
  nlohmann::json bar;
  bar["frame"] = ToJson(Rect{0, kApplicationFrame.y, kScreenBounds.width, kNavigationBarHeight});
  bar["title"] = top.title() ? nlohmann::json(*top.title()) : nlohmann::json(nullptr);
  bar["left"] = top.leftBarButtonItem() ? top.leftBarButtonItem()->Snapshot() : nlohmann::json(nullptr);
  bar["right"] = top.rightBarButtonItem() ? top.rightBarButtonItem()->Snapshot() : nlohmann::json(nullptr);
  bar["back"] = nullptr;
  if (stack_.size() > 1 && !top.leftBarButtonItem()) {
    const auto& below = stack_[stack_.size() - 2]->title();
    bar["back"] = {{"title", below.value_or("Back")}};
  }
  return bar;
}

BarButtonItem* NavigationController::FindBarButton(uint64_t id) const {
  const ViewController& top = topViewController();
  for (const auto& item : {top.leftBarButtonItem(), top.rightBarButtonItem()}) {
    if (item && item->id() == id) return item.get();
  }
  return nullptr;
}

}  // namespace kit
