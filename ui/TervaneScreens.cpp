/*
 * Builds the browser screen in one go: the constructor makes four view controllers, hands them
 * pointers to the preferences and to the core's parts, wraps them in navigation controllers with a
 * tab item and a title, and puts the tab bar in the window as its root. Dependencies are set first
 * and the window is shown last, so no tab appears before it has what it needs.
 */
#include "ui/TervaneScreens.h"

#include "kit/NavigationController.h"
#include "service/ServiceCore.h"
#include "ui/ScanViewController.h"
#include "ui/SettingsViewController.h"
#include "ui/ShareViewController.h"
#include "ui/TransfersViewController.h"

TervaneScreens::TervaneScreens(ServiceCore& core, TervanePrefs& prefs)
    : window_(std::make_shared<kit::Window>(kit::kScreenBounds)), tabBar_(std::make_shared<kit::TabBarController>()) {
  auto shareItem = std::make_shared<kit::TabBarItem>("Share", kit::Image::Named("tivo.png"), 0);
  auto settingsItem = std::make_shared<kit::TabBarItem>("Settings", kit::Image::Named("settings-icon.png"), 1);
  // The number passed last is not the tab's place: this item carries 2 and stands second, while
  // Settings carries 1 and stands last.
  auto devicesItem = std::make_shared<kit::TabBarItem>("Scan", kit::Image::Named("wifi.png"), 2);
  auto transfersItem = std::make_shared<kit::TabBarItem>("Transfers", kit::Image::Named("transfers.png"), 3);

  auto share = std::make_shared<ShareViewController>();
  share->setTervanePrefs(&prefs);
  share->setServiceCore(&core);
  auto shareNav = std::make_shared<kit::NavigationController>(share);
  shareNav->setTabBarItem(shareItem);
  shareNav->setTitle("Share");

  auto scan = std::make_shared<ScanViewController>();
  scan->setBeacon(&core.beacon());
  scan->setTervanePrefs(&prefs);
  scan->setTransferDesk(&core.transfers());
  auto scanNav = std::make_shared<kit::NavigationController>(scan);
  scanNav->setTabBarItem(devicesItem);
  scanNav->setTitle("Devices");

  // Owned by a shared_ptr before the desk is set, because setTransferDesk takes a weak pointer to
  // the controller.
  auto transfers = std::make_shared<TransfersViewController>();
  transfers->setTransferDesk(&core.transfers());
  auto transfersNav = std::make_shared<kit::NavigationController>(transfers);
  transfersNav->setTabBarItem(transfersItem);
  transfersNav->setTitle("Transfers");

  auto settings = std::make_shared<SettingsViewController>();
  settings->setTervanePrefs(&prefs);
  auto settingsNav = std::make_shared<kit::NavigationController>(settings);
  settingsNav->setTabBarItem(settingsItem);
  settingsNav->setTitle("Settings");

  tabBar_->setViewControllers({shareNav, scanNav, transfersNav, settingsNav});
  window_->setRootViewController(tabBar_);
  window_->makeKeyAndVisible();
}
