// The device details screen: every field of one known device in seven labelled rows,
// and the device's Media Access Key, the only field that can be edited (masked). It
// shows the record as it was when selected; a MAK typed goes to the preferences' record
// of the same identity. A new one is pushed for every selection on the Devices screen.
// Main loop only.
#pragma once

#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "prefs/TivoDevice.h"

class TervanePrefs;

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
  const TivoDevice& tivoDevice() const { return tivo; }

  void loadView() override;

  int numberOfRowsInSection(kit::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(kit::TableView& table, int section) override;
  kit::TableViewCellRef cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

  void textFieldDidBeginEditing(kit::TextField& field) override;
  // Stores the MAK as typed and marks the preferences changed.
  void textFieldDidEndEditing(kit::TextField& field) override;
  bool textFieldShouldReturn(kit::TextField& field) override;

  double animatedDistance() const { return animatedDistance_; }

 private:
  TervanePrefs* prefs = nullptr;
  TivoDevice tivo;
  double animatedDistance_ = 0;
};
