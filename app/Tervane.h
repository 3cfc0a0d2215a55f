// The application object: loads the settings, creates the service core and, when a
// screen is served, the screens and the browser server; starts the core at launch when
// asked to (`--start`), and saves the settings when the application ends. It owns them
// until main returns; every other holder keeps plain references.
//
// Threads: the launch and termination run on the main run loop; applicationMustEndNow
// runs on the signal thread and touches only the preferences, through their lock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kit/screen/Screen.h"
#include "os/runloop/application.h"
#include "prefs/TervanePrefs.h"
#include "service/ServiceCore.h"
#include "service/TransfersApi.h"
#include "ui/TervaneScreens.h"

class Tervane : public ApplicationDelegate {
 public:
  // `startService`: start sharing once launching has finished. `screenAddress`: where the
  // browser screen listens ("host:port"); without one no screen is built.
  Tervane(bool startService, std::optional<std::string> screenAddress)
      : startService_(startService), screenAddress_(std::move(screenAddress)) {}

  // The exit status when the start that --start asked for fails.
  static constexpr int kStartFailedStatus = 1;
  // Where the JSON interface's token is written at each launch, readable by this user only.
  static constexpr const char* kApiTokenPath = "/var/mobile/Library/Tervane/api-token";

  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;
  void applicationMustEndNow() override;

 private:
  // Ends the process with a failure when the first start fails: nobody is there to try
  // again, so a service manager sees it and restarts it (systemd's Restart=on-failure).
  void EndIfTheStartFails();
  void WriteApiToken();

  bool startService_;
  std::optional<std::string> screenAddress_;
  std::unique_ptr<TervanePrefs> prefs_;
  // The preferences once loaded, for the signal thread; null before.
  std::atomic<TervanePrefs*> loadedPrefs_{nullptr};
  std::unique_ptr<ServiceCore> core_;
  std::unique_ptr<TransfersApi> api_;
  std::unique_ptr<TervaneScreens> screens_;
  std::unique_ptr<kit::Screen> screen_;
};
