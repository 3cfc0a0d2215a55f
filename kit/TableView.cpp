#include "kit/TableView.h"

#include "kit/Application.h"

namespace kit {

namespace {

// Grouped tables inset their rows and keep a margin around each section.
constexpr double kGroupedInset = 10;
constexpr double kGroupedMargin = 10;
constexpr double kGroupedHeaderHeight = 36;
constexpr double kPlainHeaderHeight = 22;

}  // namespace

double TableViewDelegate::heightForRowAtIndexPath(TableView& table, IndexPath) { return table.rowHeight(); }

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {}

void TableView::reloadData() {
  for (auto& section : sections_) {
    for (auto& row : section.rows) {
      if (!row.cell) continue;
      row.cell->removeFromSuperview();
      if (row.cell->reuseIdentifier()) reusePool_[*row.cell->reuseIdentifier()].push_back(row.cell);
    }
  }
  sections_.clear();
  loaded_ = true;

  bool grouped = style_ == TableViewStyle::Grouped;
  double width = frame().width;
  double y = 0;
  int sectionCount = dataSource_ ? dataSource_->numberOfSectionsInTableView(*this) : 0;
  for (int s = 0; s < sectionCount; ++s) {
    Section section;
    if (grouped) y += kGroupedMargin;
    section.header = dataSource_->titleForHeaderInSection(*this, s);
    if (section.header) {
      double height = grouped ? kGroupedHeaderHeight : kPlainHeaderHeight;
      section.headerFrame = {grouped ? 2 * kGroupedInset : 0, y, grouped ? width - 4 * kGroupedInset : width, height};
      y += height;
    }
    int rowCount = dataSource_->numberOfRowsInSection(*this, s);
    for (int r = 0; r < rowCount; ++r) {
      Row row;
      row.cell = dataSource_->cellForRowAtIndexPath(*this, {s, r});
      row.height = delegate_ ? delegate_->heightForRowAtIndexPath(*this, {s, r}) : rowHeight_;
      if (row.cell) {
        Rect cellFrame{grouped ? kGroupedInset : 0, y, grouped ? width - 2 * kGroupedInset : width, row.height};
        row.cell->setFrame(cellFrame);
        row.cell->contentView().setFrame(row.cell->bounds());
        addSubview(row.cell);
      }
      y += row.height;
      section.rows.push_back(std::move(row));
    }
    if (grouped) y += kGroupedMargin;
    sections_.push_back(std::move(section));
  }
  contentHeight_ = y;
  NoteChange();
}

TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto found = reusePool_.find(identifier);
  if (found == reusePool_.end() || found->second.empty()) return nullptr;
  TableViewCellRef cell = found->second.back();
  found->second.pop_back();
  return cell;
}

TableViewCellRef TableView::cellForRowAtIndexPath(IndexPath path) const {
  if (path.section < 0 || path.section >= numberOfSections()) return nullptr;
  const auto& rows = sections_[path.section].rows;
  if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return nullptr;
  return rows[path.row].cell;
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[section].rows.size());
}

std::optional<std::string> TableView::headerForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return std::nullopt;
  return sections_[section].header;
}

double TableView::heightForRow(IndexPath path) const {
  if (path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return 0;
  return sections_[path.section].rows[path.row].height;
}

bool TableView::selectRow(IndexPath path) {
  if (path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return false;
  std::optional<IndexPath> chosen = delegate_ ? delegate_->willSelectRowAtIndexPath(*this, path) : path;
  if (!chosen) return false;
  if (delegate_) delegate_->didSelectRowAtIndexPath(*this, *chosen);
  return true;
}

void TableView::Describe(nlohmann::json& node) const {
  node["style"] = style_ == TableViewStyle::Plain ? "plain" : "grouped";
  node["contentHeight"] = contentHeight_;
  nlohmann::json sections = nlohmann::json::array();
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    nlohmann::json rows = nlohmann::json::array();
    for (size_t r = 0; r < section.rows.size(); ++r) {
      const Row& row = section.rows[r];
      rows.push_back({{"section", s},
                      {"row", r},
                      {"height", row.height},
                      {"cell", row.cell ? row.cell->Snapshot() : nlohmann::json(nullptr)}});
    }
    sections.push_back({{"header", section.header ? nlohmann::json(*section.header) : nlohmann::json(nullptr)},
                        {"headerFrame", ToJson(section.headerFrame)},
                        {"rows", rows}});
  }
  node["sections"] = sections;
}

std::vector<const View*> TableView::SnapshotChildren() const {
  std::vector<const View*> children;
  for (const auto& child : subviews()) {
    if (!dynamic_cast<const TableViewCell*>(child.get())) children.push_back(child.get());
  }
  return children;
}

}  // namespace kit
