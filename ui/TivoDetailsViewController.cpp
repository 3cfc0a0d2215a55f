/*
 * Draws one device record as table cells, with a second section for the sentence from MakCheck
 * when there is a desk. An edit runs from textFieldDidBeginEditing, which shifts the view, to
 * textFieldDidEndEditing, which shifts it back, stores the MAK, asks the desk to refresh and
 * reloads the table. TransfersChanged compares the current sentence with makCheck_, the one last
 * drawn, to decide whether to reload.
 */
#include "ui/TivoDetailsViewController.h"

#include <mutex>

#include "kit/Label.h"
#include "os/log/log.h"
#include "prefs/TervanePrefs.h"
#include "service/TransferDesk.h"
#include "ui/Characters.h"
#include "ui/KeyboardAvoidance.h"
#include "ui/TransferTexts.h"

using os::Level;
using os::Log;

namespace {

constexpr int kRowCount = 7;
constexpr const char* kCaptions[kRowCount] = {
    "Name: ", "Address: ", "Identity: ", "Platform: ", "Version: ", "Services: ", "MAK: "};
// Rows are told apart by their place in kCaptions, so these indexes and the values array in
// cellForRowAtIndexPath must follow the same order.
constexpr int kIdentityRow = 2;
constexpr int kServicesRow = 5;
constexpr int kMakRow = 6;

// The field font for an identity: smaller the longer it is.
std::optional<kit::Font> IdentityFont(const std::string& identity) {
  // Up to 12 characters the field gets no font of its own; 13 to 20 give size 12, and 21 or more
  // size 10.
  size_t length = CharacterCount(identity);
  if (length > 20) return kit::Font::System(10);
  if (length > 12) return kit::Font::System(12);
  return std::nullopt;
}

}  // namespace

void TivoDetailsViewController::loadView() {
  kit::TableViewController::loadView();
  setTitle("Tivo Details");
}

std::string TivoDetailsViewController::MakCheck() const {
  for (const TivoSummary& known : desk->Tivos()) {
    // A record without an identity equals no known TiVo, so it ends at the sentence below.
    if (known.identity == tivo.identity) return MakCheckText(known);
  }
  return "Not a TiVo that transfers.";
}

void TivoDetailsViewController::TransfersChanged() {
  // The desk test must come before MakCheck, which dereferences it. An unchanged sentence skips
  // the reload, which would build the cells anew, the MAK field included.
  if (desk && tableView() && MakCheck() != makCheck_) tableView()->reloadData();
}

int TivoDetailsViewController::numberOfSectionsInTableView(kit::TableView&) { return desk ? 2 : 1; }

int TivoDetailsViewController::numberOfRowsInSection(kit::TableView&, int section) {
  return section == 0 ? kRowCount : 1;
}

std::optional<std::string> TivoDetailsViewController::titleForHeaderInSection(kit::TableView&, int section) {
  if (section == 1) return "Transfers";
  if (section != 0) return std::nullopt;
  return "Tivo Details";
}

kit::TableViewCellRef TivoDetailsViewController::cellForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  if (path.section == 1 && path.row == 0 && desk) {
    auto cell = std::make_shared<kit::TableViewCell>(kit::Rect{0, 0, 300, 65}, std::nullopt);
    makCheck_ = MakCheck();
    auto label = std::make_shared<kit::Label>(kit::Rect{10, 5, 280, 35});
    label->setText(makCheck_);
    label->setFont(kit::Font::System(13));
    label->setNumberOfLines(2);
    label->setLineBreakMode(kit::LineBreakMode::WordWrap);
    cell->contentView().addSubview(label);
    return cell;
  }
  if (path.section != 0 || path.row < 0 || path.row >= kRowCount) return nullptr;
  auto cell = std::make_shared<kit::TableViewCell>(kit::Rect{0, 0, 300, 65}, std::nullopt);
  auto caption = std::make_shared<kit::Label>(kit::Rect{10, 5, 80, 30});
  caption->setText(kCaptions[path.row]);
  auto field = std::make_shared<kit::TextField>(kit::Rect{100, 8, 150, 30});
  field->setEnabled(false);

  const TivoDevice& device = tivo;
  const std::optional<std::string>* values[kRowCount] = {&device.machine_name, &device.address,   &device.identity,
                                                         &device.platform,     &device.swversion, &device.services,
                                                         &device.mak};
  field->setText(values[path.row]->value_or(""));
  if (path.row == kIdentityRow) field->setFont(IdentityFont(device.identity.value_or("")));
  if (path.row == kServicesRow) field->setFont(kit::Font::System(12));
  if (path.row == kMakRow) {
    field->setEnabled(true);
    field->setClearButtonMode(kit::ClearButtonMode::WhileEditing);
    field->setReturnKeyType(kit::ReturnKeyType::Done);
    // Only this row gets a delegate, so the editing methods below serve the MAK field.
    field->setDelegate(this);
    field->setTag(TAG_TF_MAK);
    field->setSecureTextEntry(true);
  }
  cell->contentView().addSubview(caption);
  cell->contentView().addSubview(field);
  return cell;
}

void TivoDetailsViewController::textFieldDidBeginEditing(kit::TextField& field) {
  Log(Level::Debug, "textFieldDidBeginEditing..");
  kit::View& moved = view();
  // Kept in a member because the end of editing must undo the same shift: with a distance of 200,
  // y goes from 0 to -80 here and back to 0 there.
  animatedDistance_ = AnimatedDistance(field, moved);
  kit::Rect frame = moved.frame();
  frame.y = frame.y - animatedDistance_ + kEditingOffset;
  moved.setFrame(frame, KEYBOARD_ANIMATION_DURATION);
}

void TivoDetailsViewController::textFieldDidEndEditing(kit::TextField& field) {
  kit::View& moved = view();
  kit::Rect frame = moved.frame();
  frame.y = frame.y + animatedDistance_ - kEditingOffset;
  moved.setFrame(frame, KEYBOARD_ANIMATION_DURATION);
  if (field.tag() != TAG_TF_MAK) return;
  // The record is updated before the reload, which draws the MAK from it, and the preferences
  // before the desk is asked to refresh. Without an identity there is no TiVo to refresh.
  tivo.mak = field.text();
  prefs->SetTivoMak(tivo.identity, field.text());
  if (desk && tivo.identity) desk->Refresh(*tivo.identity);
  if (tableView()) tableView()->reloadData();
}

bool TivoDetailsViewController::textFieldShouldReturn(kit::TextField& field) {
  // Done stores nothing itself; that is left to textFieldDidEndEditing.
  field.resignFirstResponder();
  return false;
}
