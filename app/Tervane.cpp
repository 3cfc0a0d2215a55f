#include "app/Tervane.h"

#include <utility>

#include "platform/fs/fs.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/log/log.h"
#include "platform/runloop/application.h"
#include "platform/runloop/runloop.h"

using platform::Level;
using platform::Log;

void Tervane::applicationDidFinishLaunching() {
  Log(Level::Debug, "Tervane, applicationDidFinishLaunching..");
  BuildScreens();

  prefs = std::make_unique<TervanePrefs>();
  prefs->LoadPreferences();
  loadedPrefs_ = prefs.get();

  sharing_ = std::make_unique<SharingService>(*prefs);
  sharing_->beacon().addService("TiVoMediaServer:" + prefs->GetNetworkPort() + "/http");

  shareViewController_->setSharingService(sharing_.get());
  shareViewController_->setTervanePrefs(prefs.get());
  scanViewController_->setBeacon(&sharing_->beacon());
  scanViewController_->setTervanePrefs(prefs.get());
  settingsViewController_->setTervanePrefs(prefs.get());

  if (screenAddress_) {
    screen_ = std::make_unique<platform::Screen>(kit::Application::Shared(), *screenAddress_);
    screen_->Start();
  }
  // The Share screen's view is built on the loop's next turn; the tap follows it.
  platform::RunLoop::Main().Post([this] {
    Log(Level::Info, "Tervane ready (device root %s)", platform::fs::DeviceRoot().c_str());
    // What a first run needs to know: sharing waits to be started, and where from.
    if (startService_) {
      Log(Level::Info, "Sharing starts now (--start)");
      // Nobody is there to try again: the process ends with a failure, so a service
      // manager sees it and restarts it (systemd's Restart=on-failure).
      shareViewController_->setStartDecided([first = true](bool started, const std::string& reason) mutable {
        if (!std::exchange(first, false) || started) return;
        Log(Level::Error, "Sharing could not start, so Tervane ends with status %d: %s", kStartFailedStatus,
            reason.empty() ? "the lines above say why" : reason.c_str());
        platform::EndApplication(kStartFailedStatus);
      });
      shareViewController_->StartTivoService();
    } else if (screen_ && !screen_->Url().empty()) {
      Log(Level::Info, "Sharing is off: open %s and press Start Service, or launch with --start",
          screen_->Url().c_str());
    } else {
      Log(Level::Info, "Sharing is off and there is no screen: launch with --start to share");
    }
  });
}

void Tervane::BuildScreens() {
  window = std::make_shared<kit::Window>(kit::kScreenBounds);
  tabBarController = std::make_shared<kit::TabBarController>();

  auto shareItem = std::make_shared<kit::TabBarItem>("Share", kit::Image::Named("tivo.png"), 0);
  auto settingsItem = std::make_shared<kit::TabBarItem>("Settings", kit::Image::Named("settings-icon.png"), 1);
  auto devicesItem = std::make_shared<kit::TabBarItem>("Scan", kit::Image::Named("wifi.png"), 2);
  auto transfersItem = std::make_shared<kit::TabBarItem>("Transfers", kit::Image::Named("transfers.png"), 3);

  shareViewController_ = std::make_shared<ShareViewController>();
  auto shareNav = std::make_shared<kit::NavigationController>(shareViewController_);
  shareNav->setTabBarItem(shareItem);
  shareNav->setTitle("Share");

  scanViewController_ = std::make_shared<ScanViewController>();
  auto scanNav = std::make_shared<kit::NavigationController>(scanViewController_);
  scanNav->setTabBarItem(devicesItem);
  scanNav->setTitle("Devices");

  auto transfers = std::make_shared<TransfersViewController>();
  transfers->setTabBarItem(transfersItem);
  transfers->setTitle("Transfers");

  settingsViewController_ = std::make_shared<SettingsViewController>();
  auto settingsNav = std::make_shared<kit::NavigationController>(settingsViewController_);
  settingsNav->setTabBarItem(settingsItem);
  settingsNav->setTitle("Settings");

  tabBarController->setViewControllers({shareNav, scanNav, transfers, settingsNav});
  window->setRootViewController(tabBarController);
  window->makeKeyAndVisible();
}

void Tervane::applicationWillTerminate() {
  Log(Level::Info, "applicationWillTerminate.. saving prefs.");
  // Saved before anything that could block, so a stuck teardown loses nothing.
  if (prefs) prefs->SavePreferences();
  if (screen_) screen_->Stop();
  if (sharing_) sharing_->End();
}

void Tervane::applicationMustEndNow() {
  Log(Level::Error, "Tervane did not end in time; saving prefs and ending now.");
  if (TervanePrefs* loaded = loadedPrefs_) loaded->SavePreferences();
}
