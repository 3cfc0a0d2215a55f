#include "app/Tervane.h"

#include "platform/fs/fs.h"
#include "platform/log/log.h"

using platform::Level;
using platform::Log;

void Tervane::applicationDidFinishLaunching() {
  Log(Level::Debug, "Tervane, applicationDidFinishLaunching..");
  prefs = std::make_unique<TervanePrefs>();
  prefs->LoadPreferences();

  httpd = std::make_unique<TiVoHTTPServer>();
  httpd->initialize();
  httpd->setTervanePrefs(prefs.get());

  beacon = std::make_unique<Beacon>();
  beacon->setTervanePrefs(prefs.get());
  beacon->addService("TiVoMediaServer:" + prefs->GetNetworkPort() + "/http");
  httpd->setBeacon(beacon.get());

  service_ = std::make_unique<ServiceController>(*beacon, *httpd, display_);
  Log(Level::Info, "Tervane ready (device root %s)", platform::fs::DeviceRoot().c_str());
  if (startService_) service_->StartTivoService();
}

void Tervane::applicationWillTerminate() {
  Log(Level::Info, "applicationWillTerminate.. saving prefs.");
  if (prefs) prefs->SavePreferences();
}
