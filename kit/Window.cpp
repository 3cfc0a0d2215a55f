/*
 * Puts the root controller's visible screen into the window and remembers the view and controller
 * shown, so asking again for the same screen does nothing. On a change the old controller is told
 * first, and the new one both before and after its view is added.
 */
#include "kit/Window.h"

#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/TabBarController.h"
#include "kit/TextField.h"
#include "os/runloop/runloop.h"

namespace kit {

namespace {

bool IsInside(const View* view, const View* ancestor) {
  for (; view; view = view->superview()) {
    if (view == ancestor) return true;
  }
  return false;
}

}  // namespace

Window::Window(Rect frame) : View(frame) {}

void Window::setRootViewController(ViewControllerRef value) {
  root_ = std::move(value);
  NoteChange();
}

Window::~Window() {
  Application& app = Application::Shared();
  if (app.keyWindow() == this) app.setKeyWindow(nullptr);
}

void Window::makeKeyAndVisible() {
  Application::Shared().setKeyWindow(this);
  // The screen is laid out on the next turn of the loop, once launching code is done.
  os::RunLoop::Main().Post([] {
    // Looks up the key window afresh, as this one may have been destroyed or replaced by then.
    if (Window* window = Application::Shared().keyWindow()) window->ShowVisibleScreen(false);
  });
}

void Window::ShowVisibleScreen(bool animated) {
  if (!root_) return;
  ViewController& controller = root_->visibleController();
  // This may build the view, so viewDidLoad comes before viewWillAppear.
  ViewRef view = controller.viewRef();
  if (view == shown_) return;
  Application& app = Application::Shared();
  // The keyboard goes with the screen that was shown.
  if (TextField* editing = app.firstResponder(); editing && IsInside(editing, shown_.get())) {
    editing->resignFirstResponder();
  }
  if (auto leaving = shownController_.lock()) leaving->viewWillDisappear(animated);
  controller.viewWillAppear(animated);
  // Held weakly, so a controller freed after leaving its container is simply not told that it
  // disappears.
  shownController_ = controller.weak_from_this();
  if (shown_) shown_->removeFromSuperview();
  view->setFrame(ContentFrame());
  addSubview(view);
  shown_ = view;
  controller.viewDidAppear(animated);
}

// For a 320 by 480 window with both bars, top is 20 + 44 = 64 and bottom 480 - 49 = 431, giving a
// height of 367.
Rect Window::ContentFrame() {
  double top = kApplicationFrame.y;
  double bottom = frame().height;
  if (root_ && root_->visibleNavigationController()) top += kNavigationBarHeight;
  if (dynamic_cast<TabBarController*>(root_.get())) bottom -= kTabBarHeight;
  return {0, top, frame().width, bottom - top};
}

}  // namespace kit
