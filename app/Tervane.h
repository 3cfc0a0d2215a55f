// The application object: creates the long-lived objects once at launch, builds the
// four-tab screen, wires everything together, announces the service once, and saves the
// preferences when the application ends. It owns them until main returns; every other
// holder keeps plain references. Nothing starts the service at launch unless asked to
// (`--start`, which taps "Start Service").
//
// Threads: the launch and termination run on the main run loop; applicationMustEndNow
// runs on the signal thread and touches only the preferences, through their lock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/kit/TabBarController.h"
#include "platform/kit/Window.h"
#include "platform/runloop/application.h"
#include "platform/screen/Screen.h"
#include "prefs/TervanePrefs.h"
#include "service/SharingService.h"
#include "ui/ScanViewController.h"
#include "ui/SettingsViewController.h"
#include "ui/ShareViewController.h"
#include "ui/TransfersViewController.h"

class Tervane : public ApplicationDelegate {
 public:
  // `startService`: tap "Start Service" once launching has finished. `screenAddress`:
  // where the browser screen listens ("host:port"); nothing runs without a screen.
  Tervane(bool startService, std::optional<std::string> screenAddress)
      : startService_(startService), screenAddress_(std::move(screenAddress)) {}

  // The exit status when the start that --start asked for fails.
  static constexpr int kStartFailedStatus = 1;

  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;
  void applicationMustEndNow() override;

 private:
  // The window, the four tab items and their screens, and the tab bar.
  void BuildScreens();

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::TabBarController> tabBarController;
  std::unique_ptr<TervanePrefs> prefs;
  // The preferences once loaded, for the signal thread; null before.
  std::atomic<TervanePrefs*> loadedPrefs_{nullptr};
  std::shared_ptr<ShareViewController> shareViewController_;
  std::shared_ptr<ScanViewController> scanViewController_;
  std::shared_ptr<SettingsViewController> settingsViewController_;
  bool startService_;
  std::optional<std::string> screenAddress_;
  std::unique_ptr<platform::Screen> screen_;
  // Last: destroyed first, so sharing stops and its threads are joined while the
  // preferences and the screens it reports to still exist.
  std::unique_ptr<SharingService> sharing_;
};
