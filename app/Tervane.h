// The application object: creates the long-lived objects once at launch, wires them
// together, announces the service once, and saves the preferences when the application
// ends. It owns them for the whole life of the process; every other holder keeps plain
// references. Nothing starts the service at launch unless asked to (`--start`).
#pragma once

#include <memory>

#include "app/LogDisplay.h"
#include "app/ServiceController.h"
#include "discovery/Beacon.h"
#include "http/TiVoHTTPServer.h"
#include "platform/runloop/application.h"
#include "prefs/TervanePrefs.h"

class Tervane : public ApplicationDelegate {
 public:
  // `startService`: tap "Start Service" once launching has finished.
  explicit Tervane(bool startService) : startService_(startService) {}

  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;

 private:
  bool startService_;
  std::unique_ptr<TervanePrefs> prefs;
  std::unique_ptr<Beacon> beacon;
  std::unique_ptr<TiVoHTTPServer> httpd;
  LogDisplay display_;
  std::unique_ptr<ServiceController> service_;
};
