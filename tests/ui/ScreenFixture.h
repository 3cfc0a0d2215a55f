// The fixture of the screen tests: a fresh device root with loaded preferences, a log
// capture, and a window that shows one screen in a navigation controller, laid out as
// on the phone. Everything on the screens happens on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/TabBarController.h"
#include "prefs/TervanePrefs.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/ui/MainLoop.h"

namespace ui_test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows `screen` as the root of a navigation controller in the only tab of a tab bar
  // and waits until its view is built and on screen.
  void Present(const kit::ViewControllerRef& screen);
  // The application's snapshot / event handling, on the main loop.
  nlohmann::json Snapshot();
  bool Send(const nlohmann::json& event);
  // The front alert's snapshot, or null JSON.
  nlohmann::json FrontAlert();

  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  TervanePrefs prefs;
  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::NavigationController> nav;
};

// The first node of `tree` (depth first) for which `match` holds; null JSON when none.
nlohmann::json FindNode(const nlohmann::json& tree, const std::function<bool(const nlohmann::json&)>& match);

}  // namespace ui_test
