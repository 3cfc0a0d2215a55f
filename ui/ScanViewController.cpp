/*
 * Lists the known devices in a table, opens the details of the one tapped, and scans for more when
 * asked. Rows are built from the list in prefs whenever the table asks, so a reload is enough to
 * show a change. A scan goes from refresh, through the alert's answer, to RefreshThread on its own
 * thread, which reaches the screen only through blocks posted to the main loop. prefs must be set
 * before rows are asked for, and beacon before a scan.
 */
#include "ui/ScanViewController.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "os/log/log.h"
#include "os/runloop/runloop.h"
#include "prefs/TervanePrefs.h"
#include "service/TransferDesk.h"
#include "ui/Characters.h"
#include "ui/TivoDetailsViewController.h"

using os::Level;
using os::Log;

namespace {

constexpr const char* kCellIdentifier = "TivoCellIdentifier";

}  // namespace

void ScanViewController::setTransferDesk(TransferDesk* value) {
  desk = value;
  // The observer holds a weak pointer, so the desk does not keep this screen alive. A shared_ptr
  // must own the controller by now; otherwise the pointer is empty and the details are not told.
  std::weak_ptr<kit::ViewController> weak = weak_from_this();
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  // The details shown learn what the TiVo said of its MAK.
  desk->Observe([weak, waiting] {
    // Changes are gathered: if ten arrive before the main loop gets to the block, one is posted
    // and nine calls return here.
    if (waiting->exchange(true)) return;
    os::RunLoop::Main().Post([weak, waiting] {
      // Cleared before the details are updated, so a change arriving during the update posts a new
      // block instead of being lost.
      waiting->store(false);
      auto live = std::static_pointer_cast<ScanViewController>(weak.lock());
      if (live && live->tivoView) live->tivoView->TransfersChanged();
    });
  });
}

void ScanViewController::loadView() {
  kit::TableViewController::loadView();
  setTitle("Devices");

  spinningGear = std::make_shared<kit::ActivityIndicatorView>(kit::Rect{90, 120, 130, 130},
                                                              kit::ActivityIndicatorStyle::WhiteLarge);
  auto label = std::make_shared<kit::Label>(kit::Rect{0, 124, 130, 100});
  label->setText("  Scanning\nPlease Wait..");
  label->setFont(kit::Font::BoldSystem(20));
  label->setLineBreakMode(kit::LineBreakMode::WordWrap);
  label->setNumberOfLines(0);
  spinningGear->addSubview(label);
  view().addSubview(spinningGear);

  refreshBtn = std::make_shared<kit::BarButtonItem>(kit::BarButtonSystemItem::Refresh, [this] { refresh(); });

  tivoIcon = kit::Image::Named("icon2.png");
  pcIcon = kit::Image::Named("pc.png");
  iphoneIcon = kit::Image::Named("iphone.png");
}

void ScanViewController::viewDidLoad() { setRightBarButtonItem(refreshBtn); }

void ScanViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  tableView()->reloadData();
}

int ScanViewController::numberOfRowsInSection(kit::TableView&, int) {
  size_t known = prefs->GetTivos().size();
  // With no devices there is still one row, which cellForRowAtIndexPath fills with a message and
  // willSelectRowAtIndexPath keeps from being selected.
  return known == 0 ? 1 : static_cast<int>(known);
}

double ScanViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) { return 80; }

const kit::ImageRef& ScanViewController::IconFor(const TivoDevice& device) const {
  if (!device.platform) return tivoIcon;
  // Tested before "pc", which "pc/iphone" also starts with; the other way round it would get the
  // PC icon.
  if (device.platform->starts_with("pc/iphone")) return iphoneIcon;
  if (device.platform->starts_with("pc")) return pcIcon;
  return tivoIcon;
}

kit::TableViewCellRef ScanViewController::cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
  kit::TableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::Rect{0, 0, 300, 70}, kCellIdentifier);
  // A reused cell keeps the labels of the device it showed before.
  while (!cell->contentView().subviews().empty()) cell->contentView().subviews().back()->removeFromSuperview();
  cell->setImage(nullptr);

  // One copy serves both the check and the lookup, since the list may have changed after the table
  // counted its rows.
  const std::vector<TivoDevice> tivos = prefs->GetTivos();
  if (tivos.empty() || path.row < 0 || path.row >= static_cast<int>(tivos.size())) {
    cell->setText("     [No TiVo Devices Found]");
    return cell;
  }
  const TivoDevice& device = tivos[static_cast<size_t>(path.row)];
  std::string name = device.machine_name.value_or("");
  auto nameLabel = std::make_shared<kit::Label>(kit::Rect{80, 5, 290, 35});
  nameLabel->setText(name);
  // Counted in characters, so accented letters, which take several bytes in UTF-8, do not shrink a
  // name early: 20 characters keep size 20, 21 get 18.
  nameLabel->setFont(kit::Font::BoldSystem(CharacterCount(name) > 20 ? 18 : 20));

  auto description = std::make_shared<kit::Label>(kit::Rect{80, 45, 290, 25});
  description->setFont(kit::Font::BoldSystem(14));
  description->setTextColor(kit::Color::LightGray());
  description->setText(device.platform ? *device.platform + " [" + device.address.value_or("") + "]" : "");

  cell->contentView().addSubview(nameLabel);
  cell->contentView().addSubview(description);
  cell->setText("");
  cell->setImage(IconFor(device));
  return cell;
}

std::optional<kit::IndexPath> ScanViewController::willSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  if (prefs->GetTivos().empty()) return std::nullopt;
  return path;
}

void ScanViewController::didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  const std::vector<TivoDevice> tivos = prefs->GetTivos();
  if (path.row < 0 || path.row >= static_cast<int>(tivos.size())) return;
  const TivoDevice& device = tivos[static_cast<size_t>(path.row)];
  Log(Level::Info, "selected tivo device %s", device.machine_name.value_or("").c_str());
  // Kept in a member so that the desk's observer can reach the details; the next selection
  // replaces it.
  tivoView = std::make_shared<TivoDetailsViewController>();
  tivoView->setTivoDevice(device);
  tivoView->setTervanePrefs(prefs);
  tivoView->setTransferDesk(desk);
  navigationController()->pushViewController(tivoView, true);
}

void ScanViewController::refresh() {
  auto alert = std::make_shared<kit::AlertView>("Warning", "This scan will take 65 seconds to complete.  Continue?",
                                                this, "Cancel", std::vector<std::string>{"Continue"});
  alert->show();
}

void ScanViewController::clickedButtonAtIndex(kit::AlertView&, int index) {
  if (index != 1) return;
  view().bringSubviewToFront(*spinningGear);
  spinningGear->startAnimating();
  // Assigning over a scan that still runs asks it to stop and waits here, on the main loop, until
  // its thread has ended.
  scan_ = std::jthread([this](const std::stop_token& stop) { RefreshThread(stop); });
}

void ScanViewController::RefreshThread(const std::stop_token& stop) {
  os::RunLoop& main = os::RunLoop::Main();
  main.Post([] { kit::Application::Shared().setIdleTimerDisabled(true); });
  DeviceScan(*beacon, *prefs).Run(scanBudget_, stop);
  // Posted once Run returns, also when it was asked to stop, so the gear and the idle timer are
  // put back either way.
  main.Post([this] {
    tableView()->reloadData();
    spinningGear->stopAnimating();
    kit::Application::Shared().setIdleTimerDisabled(false);
  });
}
