#include "app/Tervane.h"

#include "platform/fs/fs.h"
#include "platform/log/log.h"

using platform::Level;
using platform::Log;

void Tervane::applicationDidFinishLaunching() {
  Log(Level::Debug, "Tervane, applicationDidFinishLaunching..");
  prefs = std::make_unique<TervanePrefs>();
  prefs->LoadPreferences();
  Log(Level::Info, "Tervane ready (device root %s)", platform::fs::DeviceRoot().c_str());
}

void Tervane::applicationWillTerminate() {
  Log(Level::Info, "applicationWillTerminate.. saving prefs.");
  if (prefs) prefs->SavePreferences();
}
