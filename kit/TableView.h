// A table of rows in sections (UITableView), filled by its data source and told of
// selections through its delegate. reloadData asks the data source for every row at
// once and lays the cells out; cells of the previous load return to the reuse pools.
#pragma once

#include <map>

#include "kit/TableViewCell.h"

namespace kit {

class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;
  bool operator==(const IndexPath&) const = default;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int numberOfRowsInSection(TableView& table, int section) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
  // The row's cell; null yields an empty row.
  virtual TableViewCellRef cellForRowAtIndexPath(TableView& table, IndexPath path) = 0;
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // Points; by default the table's rowHeight.
  virtual double heightForRowAtIndexPath(TableView& table, IndexPath path);
  // The row to select instead, or nothing to refuse; by default `path`.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath path) { return path; }
  virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
};

enum class TableViewStyle { Plain, Grouped };

class TableView : public ScrollView {
 public:
  static constexpr double kDefaultRowHeight = 44;

  TableView(Rect frame, TableViewStyle style);

  TableViewStyle style() const { return style_; }
  double rowHeight() const { return rowHeight_; }
  // Neither is owned; both may be null.
  void setDataSource(TableViewDataSource* value) { dataSource_ = value; }
  void setDelegate(TableViewDelegate* value) { delegate_ = value; }

  // Asks the data source for every section and row now and lays them out.
  void reloadData();
  bool hasLoaded() const { return loaded_; }
  // A cell of the pool for `identifier`, or null when the pool is empty.
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier);

  // The cell shown at `path` since the last reloadData, or null.
  TableViewCellRef cellForRowAtIndexPath(IndexPath path) const;
  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  std::optional<std::string> headerForSection(int section) const;
  double heightForRow(IndexPath path) const;

  // The user touched a row: asks the delegate's willSelect and, unless refused,
  // didSelect with the row it answered. False when the row does not exist or was refused.
  bool selectRow(IndexPath path);

 protected:
  std::string Kind() const override { return "table"; }
  void Describe(nlohmann::json& node) const override;
  // Views laid over the table; the rows are described in their sections.
  std::vector<const View*> SnapshotChildren() const override;

 private:
  struct Row {
    TableViewCellRef cell;
    double height = kDefaultRowHeight;
  };
  struct Section {
    std::optional<std::string> header;
    Rect headerFrame;
    std::vector<Row> rows;
  };

  TableViewStyle style_;
  double rowHeight_ = kDefaultRowHeight;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  bool loaded_ = false;
  double contentHeight_ = 0;
  std::vector<Section> sections_;
  std::map<std::string, std::vector<TableViewCellRef>> reusePool_;
};

}  // namespace kit
