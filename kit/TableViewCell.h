// One row of a table (UITableViewCell): its own text and image, a content view for the
// controls a screen adds, and an optional background view. Reused by identifier.
#pragma once

#include "kit/Image.h"
#include "kit/Label.h"

namespace kit {

class TableViewCell : public View {
 public:
  // `reuseIdentifier`: the pool the cell returns to at reloadData; nothing: not reused.
  TableViewCell(Rect frame, std::optional<std::string> reuseIdentifier);

  const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
  // Holds the screen's controls; spans the cell's bounds.
  View& contentView() { return *contentView_; }
  // The cell's own text (textLabel).
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> value);
  const ImageRef& image() const { return image_; }
  void setImage(ImageRef value);
  // Replaces the standard row background (e.g. an empty clear view); null: standard.
  void setBackgroundView(ViewRef value);
  const ViewRef& backgroundView() const { return backgroundView_; }

 protected:
  std::string Kind() const override { return "cell"; }
  void Describe(nlohmann::json& node) const override;
  std::vector<const View*> SnapshotChildren() const override;
  View* FindInChildren(uint64_t id) override;

 private:
  std::optional<std::string> reuseIdentifier_;
  ViewRef contentView_;
  std::optional<std::string> text_;
  ImageRef image_;
  ViewRef backgroundView_;
};

using TableViewCellRef = std::shared_ptr<TableViewCell>;

}  // namespace kit
