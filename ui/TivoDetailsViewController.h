// The device details screen: every field of one known device in seven labelled rows,
// and the device's Media Access Key, the only field that can be edited (masked). It
// shows the record as it was when selected; a MAK typed goes to the preferences' record
// of the same identity, and is tried at once. Below, whether the MAK works (when the
// transfers are shown). A new one is pushed for every selection on the Devices screen.
// Main loop only.
#pragma once

#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "prefs/TivoDevice.h"

class TervanePrefs;
class TransferDesk;

class TivoDetailsViewController : public kit::TableViewController, public kit::TextFieldDelegate {
 public:
  static constexpr int TAG_TF_MAK = 0;
  // The view comes down by this much more than the keyboard lifted it.
  static constexpr double kEditingOffset = 120;

  TivoDetailsViewController() : kit::TableViewController(kit::TableViewStyle::Grouped) {}

  // The record shown. Called before the screen is shown, or before a reload.
  void setTivoDevice(TivoDevice value) { tivo = std::move(value); }
  // Not owned. Called before the screen is shown.
  void setTervanePrefs(TervanePrefs* value) { prefs = value; }
  // Not owned; null: no transfers section. Called before the screen is shown.
  void setTransferDesk(TransferDesk* value) { desk = value; }
  const TivoDevice& tivoDevice() const { return tivo; }

  void loadView() override;

  int numberOfSectionsInTableView(kit::TableView& table) override;
  int numberOfRowsInSection(kit::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(kit::TableView& table, int section) override;
  kit::TableViewCellRef cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

  void textFieldDidBeginEditing(kit::TextField& field) override;
  // Stores the MAK as typed and marks the preferences changed.
  void textFieldDidEndEditing(kit::TextField& field) override;
  bool textFieldShouldReturn(kit::TextField& field) override;

  double animatedDistance() const { return animatedDistance_; }
  // The transfers changed: the MAK's row is drawn again when what it says has changed.
  void TransfersChanged();

 private:
  std::string MakCheck() const;

  TervanePrefs* prefs = nullptr;
  TransferDesk* desk = nullptr;
  TivoDevice tivo;
  std::string makCheck_;  // what the MAK's row says
  double animatedDistance_ = 0;
};
