// A stack of screens under a navigation bar (UINavigationController). The bar shows the
// top screen's title and bar buttons, and a back button when the stack is deeper than
// one and the top screen has no left button of its own.
#pragma once

#include <vector>

#include "kit/ViewController.h"

namespace kit {

class NavigationController : public ViewController {
 public:
  explicit NavigationController(ViewControllerRef root);

  // Pushes `controller` and shows it (it appears).
  void pushViewController(ViewControllerRef controller, bool animated);
  // Pops the top screen unless it is the root; the one below appears. Returns the
  // popped screen or null.
  ViewControllerRef popViewControllerAnimated(bool animated);

  const std::vector<ViewControllerRef>& viewControllers() const { return stack_; }
  ViewController& topViewController() const { return *stack_.back(); }

  ViewController& visibleController() override { return topViewController(); }
  NavigationController* visibleNavigationController() override { return this; }

  // The navigation bar as the screen draws it.
  nlohmann::json NavigationBarSnapshot() const;
  // The bar button with `id` on the bar now, or null.
  BarButtonItem* FindBarButton(uint64_t id) const;

 private:
  std::vector<ViewControllerRef> stack_;
};

}  // namespace kit
