/*
 * Builds the settings form from one layout table and ties its controls to the preferences. kRows
 * says what each row holds; cellForRowAtIndexPath finds or builds the cell, then fills in the
 * stored value, so a reused cell cannot show an old one. Edits go the other way: the end of
 * editing or a slider move turns the control's value into text and hands it to a setter. Tags link
 * both directions, as ValueForTag and the setter list are keyed by them.
 */
#include "ui/SettingsViewController.h"

#include <cstdio>
#include <cstdlib>

#include "kit/NavigationController.h"
#include "os/log/log.h"
#include "prefs/SettingRules.h"
#include "prefs/TervanePrefs.h"
#include "ui/AboutViewController.h"
#include "ui/HelpViewController.h"
#include "ui/KeyboardAvoidance.h"

using os::Level;
using os::Log;

namespace {

enum class Control { ResetButton, Field, Slider };

// One row of the table: its cell's identifier, caption and control.
struct RowLayout {
  // Section and row are the key LayoutFor searches by, so no two entries may share a pair, and the
  // pairs must match the counts in numberOfRowsInSection.
  int section;
  int row;
  // Unique to the row. A reused cell therefore already has the right caption and control, and only
  // its value needs setting.
  const char* identifier;
  std::optional<const char*> caption;
  kit::Rect captionFrame;
  std::optional<kit::Font> captionFont;
  Control control;
  kit::Rect controlFrame;
  int tag;
  std::optional<kit::Font> controlFont;
  bool editable;
  bool numbers;  // numbers-and-punctuation keyboard
};

constexpr int kReset = 0;

// One row per line, like the screen it describes.
// clang-format off
const RowLayout kRows[] = {
    {0, 0, "ResetButtonCellIdentifier", std::nullopt, {}, std::nullopt, Control::ResetButton, {80, 5, 160, 40},
     kReset, std::nullopt, false, false},
    {1, 0, "GUIDCellIdentifier", "GUID:", {10, 5, 45, 30}, kit::Font::System(12), Control::Field, {50, 13, 240, 30},
     SettingsViewController::TAG_TF_GUID, kit::Font::System(11), false, false},
    {1, 1, "NameCellIdentifier", "Name:", {10, 5, 80, 30}, std::nullopt, Control::Field, {90, 13, 200, 30},
     SettingsViewController::TAG_TF_NAME, kit::Font::System(12), true, false},
    {2, 0, "BcastCellIdentifier", "Broadcast: ", {10, 5, 100, 30}, std::nullopt, Control::Field, {120, 10, 170, 30},
     SettingsViewController::TAG_TF_BROADCAST, std::nullopt, true, true},
    {2, 1, "PortCellIdentifier", "Port: ", {10, 5, 100, 30}, std::nullopt, Control::Field, {120, 10, 170, 30},
     SettingsViewController::TAG_TF_PORT, std::nullopt, true, true},
    {3, 0, "PhotosContainerCellIdentifier", "Container: ", {10, 5, 100, 30}, std::nullopt, Control::Field,
     {100, 14, 190, 30}, SettingsViewController::TAG_TF_CONTAINER, kit::Font::System(12), true, false},
    {3, 1, "JPEGCellIdentifier", "JPEG Quality", {10, 5, 130, 30}, std::nullopt, Control::Slider, {10, 40, 270, 25},
     SettingsViewController::TAG_SLIDER_JPEG, std::nullopt, true, false},
    {4, 0, "MusicContainerCellIdentifier", "Container: ", {10, 5, 100, 30}, std::nullopt, Control::Field,
     {100, 14, 190, 30}, SettingsViewController::TAG_TF_MUSIC_CONTAINER, kit::Font::System(12), true, false},
};
// clang-format on

const RowLayout* LayoutFor(kit::IndexPath path) {
  for (const auto& layout : kRows) {
    if (layout.section == path.section && layout.row == path.row) return &layout;
  }
  // Null for a path outside the table, which cellForRowAtIndexPath passes on as a null cell.
  return nullptr;
}

}  // namespace

void SettingsViewController::loadView() {
  kit::TableViewController::loadView();
  setTitle("Settings");
  auto bordered = kit::BarButtonStyle::Bordered;
  setRightBarButtonItem(std::make_shared<kit::BarButtonItem>("About", bordered, [this] { about(); }));
  setLeftBarButtonItem(std::make_shared<kit::BarButtonItem>("Help", bordered, [this] { help(); }));
}

void SettingsViewController::about() {
  navigationController()->pushViewController(std::make_shared<AboutViewController>(), true);
}

void SettingsViewController::help() {
  navigationController()->pushViewController(std::make_shared<HelpViewController>(), true);
}

int SettingsViewController::numberOfSectionsInTableView(kit::TableView&) { return 5; }

int SettingsViewController::numberOfRowsInSection(kit::TableView&, int section) {
  // Must agree with kRows: 1 + 2 + 2 + 2 + 1 makes its eight rows. Too high a count asks for a row
  // without a layout; too low a count hides a row.
  static constexpr int kCounts[] = {1, 2, 2, 2, 1};
  return section >= 0 && section < 5 ? kCounts[section] : 0;
}

std::optional<std::string> SettingsViewController::titleForHeaderInSection(kit::TableView&, int section) {
  static constexpr const char* kHeaders[] = {nullptr, "General", "Network", "Photos", "Music"};
  // Section 0, the reset button, has no title. The check also keeps its null entry from being
  // turned into a std::string, which is undefined behaviour.
  if (section < 1 || section > 4) return std::nullopt;
  return kHeaders[section];
}

double SettingsViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  // The JPEG row stacks its slider under the caption: it starts at 40 and is 25 high, so it ends
  // at 65 and would not fit in 50.
  return path.section == 3 && path.row == 1 ? 75 : 50;
}

std::optional<kit::IndexPath> SettingsViewController::willSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  // Returning nothing refuses the selection: the reset row acts through its button, and the GUID
  // cannot be edited.
  if (path.section == 0 || (path.section == 1 && path.row == 0)) return std::nullopt;
  return path;
}

kit::TableViewCellRef SettingsViewController::cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
  Log(Level::Debug, "cellForRowAtIndexPath (%d,%d)..", path.section, path.row);
  const RowLayout* layout = LayoutFor(path);
  if (!layout) return nullptr;
  kit::TableViewCellRef cell = table.dequeueReusableCellWithIdentifier(layout->identifier);
  if (!cell) cell = NewCell(path, layout->identifier);

  // New or reused, the control shows the current value.
  if (layout->control == Control::ResetButton) return cell;
  kit::View* control = cell->contentView().viewWithTag(layout->tag);
  if (auto* field = dynamic_cast<kit::TextField*>(control)) field->setText(ValueForTag(layout->tag));
  if (auto* slider = dynamic_cast<kit::Slider*>(control)) {
    // The quality is kept as text. strtof gives 0 when the text does not begin with a number,
    // which puts the slider at its low end.
    slider->setValue(std::strtof(prefs->GetPhotosJPEGQuality().c_str(), nullptr));
  }
  return cell;
}

kit::TableViewCellRef SettingsViewController::NewCell(kit::IndexPath path, const std::string& identifier) {
  // Dereferenced without a check, so the path must have a layout; cellForRowAtIndexPath returns
  // before calling this when there is none.
  const RowLayout& layout = *LayoutFor(path);
  auto cell = std::make_shared<kit::TableViewCell>(kit::Rect{0, 0, 300, 65}, identifier);
  if (layout.caption) {
    auto caption = std::make_shared<kit::Label>(layout.captionFrame);
    caption->setText(*layout.caption);
    caption->setFont(layout.captionFont);
    cell->contentView().addSubview(caption);
  }
  switch (layout.control) {
    case Control::ResetButton: {
      auto button = std::make_shared<kit::Button>(layout.controlFrame);
      button->setTitle("Reset Settings");
      button->addTarget(kit::ControlEvent::TouchUpInside, [this] { reset(); });
      auto background = std::make_shared<kit::View>();
      background->setBackgroundColor(kit::Color::Clear());
      cell->setBackgroundView(background);
      cell->contentView().addSubview(button);
      break;
    }
    case Control::Field: {
      auto field = std::make_shared<kit::TextField>(layout.controlFrame);
      field->setTag(layout.tag);
      field->setFont(layout.controlFont);
      // The GUID field is disabled and gets no delegate, so it takes no part in the editing
      // callbacks that move the view and store text.
      field->setEnabled(layout.editable);
      if (layout.editable) {
        field->setClearButtonMode(kit::ClearButtonMode::WhileEditing);
        field->setReturnKeyType(kit::ReturnKeyType::Done);
        field->setDelegate(this);
      }
      if (layout.numbers) field->setKeyboardType(kit::KeyboardType::NumbersAndPunctuation);
      cell->contentView().addSubview(field);
      break;
    }
    case Control::Slider: {
      auto slider = std::make_shared<kit::Slider>(layout.controlFrame);
      slider->setMinimumValue(0.0F);
      slider->setMaximumValue(1.0F);
      slider->setContinuous(true);
      slider->setTag(layout.tag);
      // The action holds a plain pointer because a shared one, kept in the slider's own action,
      // would make the slider own itself and never be freed.
      kit::Slider* raw = slider.get();
      slider->addTarget(kit::ControlEvent::ValueChanged, [this, raw] { sliderEvent(*raw); });
      cell->contentView().addSubview(slider);
      break;
    }
  }
  return cell;
}

std::string SettingsViewController::ValueForTag(int tag) {
  switch (tag) {
    case TAG_TF_GUID:
      return prefs->GetGUID();
    case TAG_TF_NAME:
      return prefs->GetName();
    case TAG_TF_BROADCAST:
      return prefs->GetNetworkBroadcast();
    case TAG_TF_PORT:
      return prefs->GetNetworkPort();
    case TAG_TF_CONTAINER:
      return prefs->GetPhotosContainer();
    case TAG_TF_MUSIC_CONTAINER:
      return prefs->GetMusicContainer();
    default:
      return "";
  }
}

void SettingsViewController::textFieldDidBeginEditing(kit::TextField& field) {
  Log(Level::Debug, "textFieldDidBeginEditing..");
  kit::View& moved = view();
  // Measured before the view moves and kept until editing ends, so that exactly the same shift can
  // be undone.
  animatedDistance_ = AnimatedDistance(field, moved);
  kit::Rect frame = moved.frame();
  frame.y -= animatedDistance_;
  moved.setFrame(frame, KEYBOARD_ANIMATION_DURATION);
}

void SettingsViewController::textFieldDidEndEditing(kit::TextField& field) {
  Log(Level::Debug, "textFieldDidEndEditing, tag = %d, text=%s..", field.tag(), field.text().c_str());
  kit::View& moved = view();
  kit::Rect frame = moved.frame();
  // Adds back what the start of editing took off: a shift of 80 moves y from 0 to -80 and back to
  // 0. This comes before the value is checked, so a refused value returns the view too.
  frame.y += animatedDistance_;
  moved.setFrame(frame, KEYBOARD_ANIMATION_DURATION);

  // Ties a field's tag to the key its rule is looked up by and the setter that stores it. A new
  // editable field needs an entry here and in ValueForTag, or its edits are dropped silently.
  struct Setting {
    int tag;
    const char* key;
    void (TervanePrefs::*set)(const std::string&);
  };
  static constexpr Setting kSettings[] = {
      {TAG_TF_NAME, "Name", &TervanePrefs::SetName},
      {TAG_TF_BROADCAST, "Network.Broadcast", &TervanePrefs::SetNetworkBroadcast},
      {TAG_TF_PORT, "Network.Port", &TervanePrefs::SetNetworkPort},
      {TAG_TF_CONTAINER, "Photos.Container", &TervanePrefs::SetPhotosContainer},
      {TAG_TF_MUSIC_CONTAINER, "Music.Container", &TervanePrefs::SetMusicContainer},
  };
  const std::string text = field.text();
  for (const Setting& setting : kSettings) {
    if (setting.tag != field.tag()) continue;
    if (auto problem = setting_rules::ProblemWith(setting.key, text)) {
      // Never stored: the field goes back to the value in use, and the alert says why.
      Log(Level::Info, "Refused %s \"%s\": %s", setting.key, text.c_str(), problem->c_str());
      field.setText(ValueForTag(field.tag()));
      // clickedButtonAtIndex belongs to the reset question, so this alert is given no delegate and
      // its button has no further effect here.
      auto alert =
          std::make_shared<kit::AlertView>("Invalid Setting", *problem, nullptr, "OK", std::vector<std::string>{});
      alert->show();
      return;
    }
    (prefs->*setting.set)(text);
  }
}

bool SettingsViewController::textFieldShouldReturn(kit::TextField& field) {
  // Giving up first responder ends the editing, and textFieldDidEndEditing then checks and stores
  // the text; the Done key itself saves nothing.
  field.resignFirstResponder();
  return false;
}

void SettingsViewController::sliderEvent(kit::Slider& slider) {
  float value = slider.value();
  Log(Level::Debug, "sliderEvent, new value = %f", value);
  char text[64];
  // Six decimals, so 0.75 is stored as "0.750000". The slider's range of 0 to 1 keeps the text at
  // eight characters, well within the buffer.
  std::snprintf(text, sizeof text, "%f", value);
  prefs->SetPhotosJPEGQuality(text);
}

// Changes nothing yet: the alert has this screen as its delegate, and the settings are touched
// when clickedButtonAtIndex gets the answer.
void SettingsViewController::reset() {
  Log(Level::Debug, "reset settings..");
  auto alert =
      std::make_shared<kit::AlertView>("Warning", "This will reset all your settings to their defaults.  Continue?",
                                       this, "Cancel", std::vector<std::string>{"Yes"});
  alert->show();
}

void SettingsViewController::clickedButtonAtIndex(kit::AlertView&, int index) {
  // Cancel is 0 and the extra buttons count from 1, so Yes is 1.
  if (index != 1) return;
  Log(Level::Debug, "Defaulting settings..");
  prefs->DefaultSettings();
  // Redrawing makes cellForRowAtIndexPath read the defaults into the visible controls, which would
  // otherwise keep the old values.
  if (kit::TableView* table = tableView()) table->reloadData();
}
