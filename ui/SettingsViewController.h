// The Settings tab: a grouped table that shows the server's identity and lets the user
// change its name, network settings (broadcast address, port) and content settings
// (container names, JPEG quality), or reset them all. Every value is read from the
// preferences each time its row is drawn and every edit is written straight back.
// Main loop only.
#pragma once

#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Slider.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"

class TervanePrefs;

class SettingsViewController : public kit::TableViewController,
                               public kit::TextFieldDelegate,
                               public kit::AlertViewDelegate {
 public:
  // Control tags: how a reused cell's control is found again and which setting a
  // field holds.
  static constexpr int TAG_TF_GUID = 1;
  static constexpr int TAG_TF_NAME = 2;
  static constexpr int TAG_TF_BROADCAST = 3;
  static constexpr int TAG_TF_PORT = 4;
  static constexpr int TAG_TF_CONTAINER = 5;
  static constexpr int TAG_TF_MUSIC_CONTAINER = 7;
  static constexpr int TAG_SLIDER_JPEG = 9;

  SettingsViewController() : kit::TableViewController(kit::TableViewStyle::Grouped) {}

  // Not owned; called once, before the screen is shown.
  void setTervanePrefs(TervanePrefs* value) { prefs = value; }

  void loadView() override;

  int numberOfSectionsInTableView(kit::TableView& table) override;
  int numberOfRowsInSection(kit::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(kit::TableView& table, int section) override;
  kit::TableViewCellRef cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  double heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  std::optional<kit::IndexPath> willSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

  void textFieldDidBeginEditing(kit::TextField& field) override;
  void textFieldDidEndEditing(kit::TextField& field) override;
  bool textFieldShouldReturn(kit::TextField& field) override;

  // The slider moved: stores its value as "%f" text.
  void sliderEvent(kit::Slider& slider);
  // "Reset Settings": asks for confirmation.
  void reset();
  void help();
  void about();
  // The reset alert: "Yes" (1) puts every setting back to its default.
  void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

  double animatedDistance() const { return animatedDistance_; }

 private:
  // A new cell for `path`: its caption and control, as the row's identifier says.
  kit::TableViewCellRef NewCell(kit::IndexPath path, const std::string& identifier);
  // The text a field of `tag` shows, read from the preferences now.
  std::string ValueForTag(int tag);

  TervanePrefs* prefs = nullptr;
  double animatedDistance_ = 0;
};
