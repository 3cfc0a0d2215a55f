// The application object: creates the long-lived objects once at launch, wires them
// together, and saves the preferences when the application ends. It owns them for the
// whole life of the process; every other holder keeps plain references.
#pragma once

#include <memory>

#include "platform/runloop/application.h"
#include "prefs/TervanePrefs.h"

class Tervane : public ApplicationDelegate {
 public:
  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;

  TervanePrefs* GetPrefs() { return prefs.get(); }

 private:
  std::unique_ptr<TervanePrefs> prefs;
};
