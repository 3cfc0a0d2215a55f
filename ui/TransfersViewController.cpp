/*
 * Shows the desk's state as a table and turns taps into calls on the desk. Reload copies
 * transfers, rules, TiVos and recordings into sections_, and the table methods take their rows
 * from there alone, so rows and counts agree until the next Reload. A tap goes through
 * didSelectRowAtIndexPath to Ask, which keeps the row in asking_ while the alert is up;
 * clickedButtonAtIndex matches the answer to it, and Act calls the desk and reloads. Reports from
 * the desk's threads do no more than post a Reload to the main loop.
 */
#include "ui/TransfersViewController.h"

#include <algorithm>

#include "kit/BarButtonItem.h"
#include "kit/Label.h"
#include "os/runloop/runloop.h"
#include "ui/TransferTexts.h"

namespace {

constexpr double kTransferHeight = 62;
constexpr double kRecordingHeight = 50;
constexpr double kNoteHeight = 58;
const kit::Color kProgressTrack{0.85, 0.85, 0.85, 1};
const kit::Color kProgressFill{0.16, 0.47, 0.85, 1};
const kit::Color kProblem{0.75, 0.1, 0.1, 1};

// Without a color the label keeps its own. A single line is cut at its tail, more are wrapped.
std::shared_ptr<kit::Label> MakeLabel(kit::Rect frame, const std::string& text, kit::Font font,
                                      std::optional<kit::Color> color = std::nullopt, int lines = 1) {
  auto label = std::make_shared<kit::Label>(frame);
  label->setText(text);
  label->setFont(font);
  if (color) label->setTextColor(*color);
  label->setNumberOfLines(lines);
  label->setLineBreakMode(lines == 1 ? kit::LineBreakMode::TailTruncation : kit::LineBreakMode::WordWrap);
  return label;
}

std::string RecordingTitle(const Recording& recording) {
  return recording.episodeTitle.empty() ? recording.title : recording.title + " - " + recording.episodeTitle;
}

}  // namespace

void TransfersViewController::setTransferDesk(TransferDesk* value) {
  desk_ = value;
  // The desk may report after the screen is gone, so the callback holds a weak pointer and shares
  // the flag instead of capturing this. The controller must already be owned by a shared_ptr, or
  // the weak pointer is empty and no report leads to a reload.
  std::weak_ptr<kit::ViewController> weak = weak_from_this();
  std::shared_ptr<std::atomic<bool>> waiting = reloadWaiting_;
  desk_->Observe([weak, waiting] {
    // The first report sets the flag and posts; those that find it set return, so five reports in
    // a burst cost one reload.
    if (waiting->exchange(true)) return;
    os::RunLoop::Main().Post([weak, waiting] {
      // Cleared before Reload reads the desk: a change reported meanwhile then posts another
      // reload instead of being lost.
      waiting->store(false);
      if (auto live = weak.lock()) static_cast<TransfersViewController&>(*live).Reload();
    });
  });
}

void TransfersViewController::loadView() {
  kit::TableViewController::loadView();
  setTitle("Transfers");
  setRightBarButtonItem(std::make_shared<kit::BarButtonItem>(kit::BarButtonSystemItem::Refresh, [this] {
    if (desk_) desk_->RefreshAll();
  }));
}

void TransfersViewController::viewWillAppear(bool animated) {
  if (desk_) desk_->SetWatching(true);
  Reload();
  kit::TableViewController::viewWillAppear(animated);
}

void TransfersViewController::viewWillDisappear(bool) {
  if (desk_) desk_->SetWatching(false);
}

void TransfersViewController::Reload() {
  // The sections are rebuilt whole, so an index or reference into them taken before a Reload is no
  // longer good after it.
  sections_.clear();
  if (!desk_) return;
  // The identity does more than name the TiVo: a note that has one is drawn in the problem color,
  // and with keyChanged it says whose certificate to forget. Plain hints pass an empty one.
  auto note = [](const std::string& tivo, const std::string& text, bool keyChanged = false) {
    Row row;
    row.tivo = tivo;
    row.text = text;
    row.keyChanged = keyChanged;
    return row;
  };
  auto of = [](RowKind kind, const std::string& tivo) {
    Row row;
    row.kind = kind;
    row.tivo = tivo;
    return row;
  };
  // This reference holds only until the next emplace_back on sections_, which may move the
  // sections, so each section is filled before another is added.
  Section& transfers = sections_.emplace_back();
  transfers.header = "Transfers";
  std::vector<TransferStatus> statuses = desk_->Transfers();
  // The latest first: what was just asked for is at the top.
  for (auto status = statuses.rbegin(); status != statuses.rend(); ++status)
    transfers.rows.emplace_back(of(RowKind::kTransfer, status->tivo)).transfer = *status;
  if (transfers.rows.empty())
    transfers.rows.push_back(note({}, "Nothing transferred yet: choose a recording of a TiVo below."));

  const std::vector<SeriesRule> rules = desk_->Rules();
  const std::vector<TivoSummary> tivos = desk_->Tivos();
  if (tivos.empty()) {
    Section& none = sections_.emplace_back();
    none.header = "TiVos";
    none.rows.push_back(note({}, "No TiVo is known yet: scan for them on the Devices tab."));
  }
  for (const TivoSummary& tivo : tivos) {
    Section& section = sections_.emplace_back();
    section.header = tivo.name;
    // A reading in progress hides the time of the last one; a TiVo not read yet shows its name
    // alone.
    if (tivo.reading)
      section.header += " \u00b7 reading\u2026";
    else if (tivo.readAt > 0)
      section.header += " \u00b7 read at " + ClockText(tivo.readAt);
    if (!tivo.hasMak)
      section.rows.push_back(
          note(tivo.identity, "Enter its Media Access Key in its details on the Devices tab to see its recordings."));
    else if (!tivo.error.empty())
      section.rows.push_back(note(tivo.identity, tivo.error, tivo.keyChanged));
    for (const SeriesRule& rule : rules) {
      if (rule.tivo == tivo.identity) section.rows.emplace_back(of(RowKind::kRule, tivo.identity)).rule = rule;
    }
    std::optional<TivoRecordings> listed = desk_->Recordings(tivo.identity);
    // No list is not the same as an empty list: the section keeps its note and rules and says
    // nothing about recordings.
    if (!listed) continue;
    for (const Recording& recording : listed->recordings)
      section.rows.emplace_back(of(RowKind::kRecording, tivo.identity)).recording = recording;
    // An empty list means nothing was recorded only if it was really read, with a MAK and without
    // an error.
    if (listed->recordings.empty() && tivo.hasMak && tivo.error.empty() && tivo.readAt > 0)
      section.rows.push_back(note({}, "Nothing recorded."));
  }
  if (tableView()) tableView()->reloadData();
}

int TransfersViewController::numberOfSectionsInTableView(kit::TableView&) { return static_cast<int>(sections_.size()); }

int TransfersViewController::numberOfRowsInSection(kit::TableView&, int section) {
  // Checked before the cast to size_t, which would turn a negative index into a huge one.
  if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
  return static_cast<int>(sections_[static_cast<size_t>(section)].rows.size());
}

std::optional<std::string> TransfersViewController::titleForHeaderInSection(kit::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
  return sections_[static_cast<size_t>(section)].header;
}

double TransfersViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  if (path.section < 0 || path.section >= static_cast<int>(sections_.size())) return kNoteHeight;
  const auto& rows = sections_[static_cast<size_t>(path.section)].rows;
  if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return kNoteHeight;
  switch (rows[static_cast<size_t>(path.row)].kind) {
    case RowKind::kTransfer:
      return kTransferHeight;
    case RowKind::kRecording:
    case RowKind::kRule:
      return kRecordingHeight;
    // Notes share the height given to paths out of range.
    case RowKind::kNote:
      break;
  }
  return kNoteHeight;
}

kit::TableViewCellRef TransfersViewController::cellForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  if (path.section < 0 || path.section >= static_cast<int>(sections_.size())) return nullptr;
  const auto& rows = sections_[static_cast<size_t>(path.section)].rows;
  if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return nullptr;
  const Row& row = rows[static_cast<size_t>(path.row)];
  auto cell = std::make_shared<kit::TableViewCell>(kit::Rect{0, 0, 320, kNoteHeight}, std::nullopt);
  kit::View& content = cell->contentView();
  switch (row.kind) {
    case RowKind::kTransfer: {
      const TransferStatus& t = row.transfer;
      const bool trouble = t.state == TransferState::kFailed || t.state == TransferState::kRefused;
      content.addSubview(MakeLabel({10, 4, 300, 20}, t.title, kit::Font::BoldSystem(15)));
      content.addSubview(MakeLabel({10, 25, 300, 16}, TransferStateText(t), kit::Font::System(12),
                                   trouble ? kProblem : kit::Color::LightGray()));
      if (t.state == TransferState::kRunning || t.state == TransferState::kQueued) {
        auto track = std::make_shared<kit::View>(kit::Rect{10, 46, 300, 6});
        track->setBackgroundColor(kProgressTrack);
        // The fill lies inside the track and takes its share of the width: 0.42 of 300 makes 126.
        auto fill = std::make_shared<kit::View>(kit::Rect{0, 0, 300 * TransferShare(t), 6});
        fill->setBackgroundColor(kProgressFill);
        track->addSubview(fill);
        content.addSubview(track);
      }
      break;
    }
    case RowKind::kRecording:
      content.addSubview(MakeLabel({10, 4, 300, 20}, row.recording.title, kit::Font::BoldSystem(15)));
      content.addSubview(MakeLabel({10, 26, 300, 16}, RecordingDetailText(row.recording), kit::Font::System(12),
                                   kit::Color::LightGray()));
      break;
    case RowKind::kRule:
      content.addSubview(MakeLabel({10, 4, 300, 20}, "Every new " + row.rule.title, kit::Font::BoldSystem(15)));
      content.addSubview(MakeLabel({10, 26, 300, 16}, "Series rule: each new recording comes home",
                                   kit::Font::System(12), kit::Color::LightGray()));
      break;
    case RowKind::kNote:
      content.addSubview(MakeLabel({10, 4, 300, 50}, row.text, kit::Font::System(12),
                                   row.tivo.empty() ? kit::Color::LightGray() : kProblem, 3));
      break;
  }
  return cell;
}

void TransfersViewController::didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
  if (path.section < 0 || path.section >= static_cast<int>(sections_.size())) return;
  const auto& rows = sections_[static_cast<size_t>(path.section)].rows;
  if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return;
  // A copy, so the row outlasts a Reload, which clears sections_.
  const Row row = rows[static_cast<size_t>(path.row)];
  switch (row.kind) {
    case RowKind::kTransfer: {
      const TransferStatus& t = row.transfer;
      if (t.state == TransferState::kQueued || t.state == TransferState::kRunning)
        return Ask(row, t.title, TransferStateText(t), {"Cancel Transfer"});
      // An empty action list leaves a single OK button. Failed, refused and cancelled transfers go
      // on to Try Again.
      if (t.state == TransferState::kDone) return Ask(row, t.title, "Saved as " + t.path, {});
      return Ask(row, t.title, TransferStateText(t), {"Try Again"});
    }
    case RowKind::kRecording: {
      const Recording& r = row.recording;
      std::string message = RecordingDetailText(r);
      if (!r.description.empty()) message += "\n\n" + r.description;
      if (r.copyProtected) message += "\n\nThe TiVo does not let a copy-protected recording be transferred.";
      // Act picks the call by comparing these very words, so a label changed here must be changed
      // there too.
      std::vector<std::string> actions{"Transfer", "Transfer .TiVo File"};
      if (!r.seriesId.empty()) actions.emplace_back("Every New Episode");
      return Ask(row, RecordingTitle(r), message, actions);
    }
    case RowKind::kRule:
      return Ask(row, "Every new " + row.rule.title, "Stop bringing each new recording of this series home?",
                 {"Remove Rule"});
    case RowKind::kNote:
      // Other notes only inform, so a tap on them does nothing.
      if (row.keyChanged) return Ask(row, "Certificate changed", row.text, {"Forget Certificate"});
      return;
  }
}

void TransfersViewController::Ask(const Row& row, const std::string& title, const std::string& message,
                                  std::vector<std::string> actions) {
  // The alert is built from the actions before they are moved into asking_, and asking_ is set
  // before show, so an answer finds it in place. A later Ask replaces the record, and an answer to
  // the earlier alert is then ignored by its id.
  auto alert = std::make_shared<kit::AlertView>(title, message, this, actions.empty() ? "OK" : "Cancel", actions);
  asking_ = Asking{alert->id(), row, std::move(actions)};
  alert->show();
}

void TransfersViewController::clickedButtonAtIndex(kit::AlertView& alert, int index) {
  if (!asking_ || asking_->alert != alert.id()) return;
  const Asking asked = std::move(*asking_);
  // Emptied before Act, so a second answer from the same alert does nothing.
  asking_.reset();
  // Index 0 is Cancel or OK, so the actions start at 1: for a recording, index 2 gives actions[1],
  // "Transfer .TiVo File".
  if (index < 1 || index > static_cast<int>(asked.actions.size())) return;
  Act(asked.row, asked.actions[static_cast<size_t>(index - 1)]);
}

// Works on the row as it was when asked, and names things to the desk by id or identity rather
// than by place in the table, which may have changed since. The desk needs no null test, as rows
// exist only when Reload found one.
void TransfersViewController::Act(const Row& row, const std::string& action) {
  std::string problem;
  if (action == "Cancel Transfer") {
    desk_->Cancel(row.transfer.id);
  } else if (action == "Try Again") {
    desk_->Retry(row.transfer.id);
  } else if (action == "Transfer" || action == "Transfer .TiVo File") {
    auto added = desk_->Transfer(row.tivo, RecordingId(row.recording),
                                 action == "Transfer" ? TransferFormat::kPlayable : TransferFormat::kTivo);
    // A string in the variant is the reason nothing was added; AddRule returns its reason
    // directly, and an empty one opens no alert.
    if (auto* why = std::get_if<std::string>(&added)) problem = *why;
  } else if (action == "Every New Episode") {
    problem = desk_->AddRule(row.tivo, RecordingId(row.recording), TransferFormat::kPlayable);
  } else if (action == "Remove Rule") {
    desk_->RemoveRule(row.tivo, row.rule.series);
  } else if (action == "Forget Certificate") {
    desk_->ForgetKey(row.tivo);
  }
  // Shows the outcome at once, without waiting for the desk to report.
  Reload();
  if (!problem.empty())
    std::make_shared<kit::AlertView>("Not transferred", problem, nullptr, "OK", std::vector<std::string>{})->show();
}
