#include "kit/TableViewCell.h"

#include "kit/Application.h"

namespace kit {

TableViewCell::TableViewCell(Rect frame, std::optional<std::string> reuseIdentifier)
    : View(frame), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>(bounds())) {
  addSubview(contentView_);
}

void TableViewCell::setText(std::optional<std::string> value) {
  text_ = std::move(value);
  NoteChange();
}

void TableViewCell::setImage(ImageRef value) {
  image_ = std::move(value);
  NoteChange();
}

void TableViewCell::setBackgroundView(ViewRef value) {
  backgroundView_ = std::move(value);
  NoteChange();
}

void TableViewCell::Describe(nlohmann::json& node) const {
  node["text"] = text_ ? nlohmann::json(*text_) : nlohmann::json(nullptr);
  node["image"] = image_ ? nlohmann::json(image_->name) : nlohmann::json(nullptr);
  node["reuseIdentifier"] = reuseIdentifier_ ? nlohmann::json(*reuseIdentifier_) : nlohmann::json(nullptr);
  node["clearBackground"] = backgroundView_ && backgroundView_->backgroundColor() == Color::Clear();
}

std::vector<const View*> TableViewCell::SnapshotChildren() const {
  std::vector<const View*> children;
  for (const auto& child : contentView_->subviews()) children.push_back(child.get());
  return children;
}

View* TableViewCell::FindInChildren(uint64_t id) { return contentView_->Find(id); }

}  // namespace kit
