// The Transfers tab: the transfers with their progress and what went wrong, then each
// TiVo with its Now Playing list and series rules. A recording is transferred (decrypted to
// a recording that plays anywhere, or as the TiVo sends it), or its series ruled, from the
// alert its row opens; a transfer is cancelled or tried again from its own.
// The refresh button reads every list again; while the tab is shown the desk keeps them
// fresh. The tab is a client of the service core's transfer desk, as scripts are.
//
// Threads: main loop. The desk's reports (from its threads) are handed to the main loop,
// at most one reload waiting at a time.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/AlertView.h"
#include "kit/ViewController.h"
#include "service/TransferDesk.h"

class TransfersViewController : public kit::TableViewController, public kit::AlertViewDelegate {
 public:
  TransfersViewController() : kit::TableViewController(kit::TableViewStyle::Plain) {}

  // Not owned; outlives the screen. Before the tab is first shown.
  void setTransferDesk(TransferDesk* value);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int numberOfSectionsInTableView(kit::TableView& table) override;
  int numberOfRowsInSection(kit::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(kit::TableView& table, int section) override;
  kit::TableViewCellRef cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  double heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
  void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

  // Reads the desk's state again and redraws the table.
  void Reload();

 private:
  enum class RowKind { kTransfer, kRecording, kRule, kNote };
  struct Row {
    RowKind kind = RowKind::kNote;
    std::string tivo;  // its identity
    TransferStatus transfer;
    Recording recording;
    SeriesRule rule;
    std::string text;         // a note's
    bool keyChanged = false;  // a note about a changed certificate
  };
  struct Section {
    std::string header;
    std::vector<Row> rows;
  };
  // What the alert shown asks about.
  struct Asking {
    uint64_t alert = 0;
    Row row;
    std::vector<std::string> actions;  // the alert's buttons after Cancel, in order
  };

  void Ask(const Row& row, const std::string& title, const std::string& message, std::vector<std::string> actions);
  void Act(const Row& row, const std::string& action);

  TransferDesk* desk_ = nullptr;
  std::vector<Section> sections_;
  std::optional<Asking> asking_;
  std::shared_ptr<std::atomic<bool>> reloadWaiting_ = std::make_shared<std::atomic<bool>>(false);
};
