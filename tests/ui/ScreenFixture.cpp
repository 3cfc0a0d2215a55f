/*
 * Puts one screen up in a window and lets a test drive it through the application's JSON: the test
 * presents the screen, reads a snapshot, sends events with ids taken from it and reads again. Work
 * on the screens goes through OnMain, which needs the loop that the global environment registered
 * here starts before the first test.
 */
#include "tests/ui/ScreenFixture.h"

namespace ui_test {

namespace {

// The main loop runs for the whole test program.
const auto* const mainLoop = ::testing::AddGlobalTestEnvironment(new MainLoopEnvironment);

}  // namespace

void ScreenTest::SetUp() {
  prefs.LoadPreferences();
  // Set after loading, so that the load cannot replace it; this loopback broadcast address keeps
  // packets on the machine.
  prefs.SetNetworkBroadcast("127.255.255.255");
}

void ScreenTest::TearDown() {
  OnMain([this] {
    kit::Application& app = kit::Application::Shared();
    while (!app.alerts().empty()) app.RemoveAlert(*app.alerts().back());
    if (app.firstResponder()) app.setFirstResponder(nullptr);
    window.reset();
    nav.reset();
  });
}

void ScreenTest::Present(const kit::ViewControllerRef& screen) {
  OnMain([&] {
    nav = std::make_shared<kit::NavigationController>(screen);
    auto tabs = std::make_shared<kit::TabBarController>();
    tabs->setViewControllers({nav});
    window = std::make_shared<kit::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
  });
  ASSERT_TRUE(Eventually([&] { return screen->isViewLoaded() && screen->view().superview() == window.get(); }));
}

nlohmann::json ScreenTest::Snapshot() {
  nlohmann::json state;
  OnMain([&] { state = kit::Application::Shared().Snapshot(); });
  return state;
}

bool ScreenTest::Send(const nlohmann::json& event) {
  bool handled = false;
  OnMain([&] { handled = kit::Application::Shared().HandleEvent(event); });
  return handled;
}

nlohmann::json ScreenTest::FrontAlert() {
  nlohmann::json alerts = Snapshot()["alerts"];
  return alerts.empty() ? nlohmann::json() : alerts.back();
}

nlohmann::json FindNode(const nlohmann::json& tree, const std::function<bool(const nlohmann::json&)>& match) {
  if (tree.is_object()) {
    // A matching node is returned before its children are searched.
    if (tree.contains("kind") && match(tree)) return tree;
    for (const auto& [key, value] : tree.items()) {
      nlohmann::json found = FindNode(value, match);
      if (!found.is_null()) return found;
    }
  } else if (tree.is_array()) {
    for (const auto& value : tree) {
      nlohmann::json found = FindNode(value, match);
      if (!found.is_null()) return found;
    }
  }
  return nullptr;
}

}  // namespace ui_test
