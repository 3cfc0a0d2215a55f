// The tab shell (UITabBarController): one screen per tab, the first selected.
#pragma once

#include <vector>

#include "kit/ViewController.h"

namespace kit {

class TabBarController : public ViewController {
 public:
  // The tabs in order; each controller carries its tab item. Selects the first.
  void setViewControllers(std::vector<ViewControllerRef> controllers);
  const std::vector<ViewControllerRef>& viewControllers() const { return tabs_; }

  int selectedIndex() const { return selected_; }
  // Shows tab `index` (its screen appears). False when out of range.
  bool setSelectedIndex(int index);
  ViewController* selectedViewController() const;

  ViewController& visibleController() override;
  NavigationController* visibleNavigationController() override;

  nlohmann::json TabBarSnapshot() const;

 private:
  std::vector<ViewControllerRef> tabs_;
  int selected_ = 0;
};

}  // namespace kit
