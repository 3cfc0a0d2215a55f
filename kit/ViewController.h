// Manages one screen (UIViewController): builds its view lazily with loadView the first
// time the view is asked for, carries the title and bar buttons the navigation bar shows,
// and is told when it appears. Main loop only.
#pragma once

#include "kit/BarButtonItem.h"
#include "kit/TabBarItem.h"
#include "kit/TableView.h"
#include "kit/View.h"

namespace kit {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The screen's view, built by loadView (then viewDidLoad) on first use.
  View& view();
  const ViewRef& viewRef();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewRef value);

  const std::optional<std::string>& title() const { return title_; }
  // Also retitles the tab item, when there is one.
  void setTitle(const std::optional<std::string>& value);

  // The navigation bar's buttons while this screen is on top.
  const BarButtonItemRef& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(BarButtonItemRef value);
  const BarButtonItemRef& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(BarButtonItemRef value);

  const TabBarItemRef& tabBarItem() const { return tabBarItem_; }
  void setTabBarItem(TabBarItemRef value);

  // The navigation controller whose stack holds this screen; null when none.
  NavigationController* navigationController() const { return navigationController_; }
  void setNavigationController(NavigationController* value) { navigationController_ = value; }

  // Lifecycle, called by the containers.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  // Another screen is about to take this one's place.
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }

  // The screen now shown in this controller's place: itself, or a container's top.
  virtual ViewController& visibleController() { return *this; }
  // Whether a navigation bar is shown above it.
  virtual NavigationController* visibleNavigationController() { return navigationController_; }

 private:
  ViewRef view_;
  std::optional<std::string> title_;
  BarButtonItemRef left_;
  BarButtonItemRef right_;
  TabBarItemRef tabBarItem_;
  NavigationController* navigationController_ = nullptr;
};

using ViewControllerRef = std::shared_ptr<ViewController>;

// A screen whose view is a table it feeds and answers (UITableViewController). The
// table loads its rows the first time the screen appears.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style) : style_(style) {}

  // The screen's table; null when loadView made some other view its view.
  TableView* tableView();
  void loadView() override;
  void viewWillAppear(bool animated) override;

 private:
  TableViewStyle style_;
};

}  // namespace kit
