// The Devices tab: lists the TiVo devices (and other TiVoConnect peers) the preferences
// know, scans the network for more for up to 65 seconds, and opens a device's details.
// The list shown is the preferences' device list as it is when a row is drawn.
//
// Threads: main loop, except RefreshThread, which runs on a thread the screen owns and
// hands its end (table reload, indicator stop) to the main loop. The beacon and
// preferences outlive the screen, which stops and joins its scan when it goes.
#pragma once

#include <stop_token>
#include <thread>

#include "discovery/DeviceScan.h"
#include "kit/ActivityIndicatorView.h"
#include "kit/AlertView.h"
#include "kit/Image.h"
#include "kit/ViewController.h"

class Beacon;
class TervanePrefs;
class TivoDetailsViewController;
class TransferDesk;

class ScanViewController : public kit::TableViewController, public kit::AlertViewDelegate {
 public:
  ScanViewController() : kit::TableViewController(kit::TableViewStyle::Plain) {}

  // Not owned; outlives the screen.
  void setBeacon(Beacon* value) { beacon = value; }
  // Not owned.
  void setTervanePrefs(TervanePrefs* value) { prefs = value; }
  // Not owned; outlives the screen. The details screens say whether a MAK works through it.
  void setTransferDesk(TransferDesk* value);
  // Test seam: the scan's budget in seconds (65 in the product).
  void setScanBudget(int seconds) { scanBudget_ = seconds; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  int numberOfRowsInSection(kit::TableView& table, int section) override;
  kit::TableViewCellRef cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  double heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  std::optional<kit::IndexPath> willSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

  // The refresh button: asks before scanning.
  void refresh();
  // The scan warning: "Continue" (1) starts the scan, after ending one still running.
  void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
  // The whole scan, on the screen's scan thread; it ends early once `stop` is requested.
  void RefreshThread(const std::stop_token& stop);

  // The icon a device's row shows, by its platform.
  const kit::ImageRef& IconFor(const TivoDevice& device) const;

  kit::ActivityIndicatorView& busyIndicator() { return *spinningGear; }
  // The details screen pushed last, or null.
  TivoDetailsViewController* tivoDetails() { return tivoView.get(); }

 private:
  Beacon* beacon = nullptr;
  TervanePrefs* prefs = nullptr;
  TransferDesk* desk = nullptr;
  kit::BarButtonItemRef refreshBtn;
  std::shared_ptr<kit::ActivityIndicatorView> spinningGear;
  kit::ImageRef tivoIcon;
  kit::ImageRef iphoneIcon;
  kit::ImageRef pcIcon;
  std::shared_ptr<TivoDetailsViewController> tivoView;
  int scanBudget_ = DeviceScan::kBudgetSeconds;
  std::jthread scan_;  // declared last: stopped and joined before the rest goes
};
