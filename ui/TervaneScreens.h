// The screen a person uses in a browser: the window with its four tabs (Share, Devices,
// Transfers, Settings), each a client of the service core and the settings. Built only
// when a screen is served; the core runs the same without it.
//
// Threads: main loop only.
#pragma once

#include <memory>

#include "kit/TabBarController.h"
#include "kit/Window.h"

class ServiceCore;
class TervanePrefs;

class TervaneScreens {
 public:
  // Both outlive the screens. Build before the core's first start, so the Share tab is
  // told of it.
  TervaneScreens(ServiceCore& core, TervanePrefs& prefs);

 private:
  std::shared_ptr<kit::Window> window_;
  std::shared_ptr<kit::TabBarController> tabBar_;
};
