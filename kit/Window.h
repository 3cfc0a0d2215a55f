// The main window (UIWindow): covers the screen and shows its root controller's
// visible screen in the content area below the status bar, the navigation bar when
// there is one, and above the tab bar.
#pragma once

#include "kit/ViewController.h"

namespace kit {

class Window : public View {
 public:
  explicit Window(Rect frame = kScreenBounds);
  // Stops being the key window.
  ~Window() override;

  // The shell, e.g. the tab bar controller. Its view is not drawn: the window draws
  // the visible screen's view instead.
  void setRootViewController(ViewControllerRef value);
  const ViewControllerRef& rootViewController() const { return root_; }
  // Becomes the application's key window; the root's visible screen is shown (its view
  // built) on the next turn of the main loop.
  void makeKeyAndVisible();

  // Puts the visible screen's view into the window at the content area, replacing the
  // former one, and tells it that it appears. Called by the containers on tab change,
  // push and pop.
  void ShowVisibleScreen(bool animated);
  // The content area for the visible screen, in window coordinates.
  Rect ContentFrame();

 private:
  ViewControllerRef root_;
  ViewRef shown_;
  std::weak_ptr<ViewController> shownController_;  // the controller of shown_
};

}  // namespace kit
