#include "kit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "kit/Application.h"

namespace kit {

uint64_t NextObjectId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

nlohmann::json ToJson(const Rect& rect) { return nlohmann::json::array({rect.x, rect.y, rect.width, rect.height}); }

nlohmann::json ToJson(const Color& color) {
  auto channel = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%g)", channel(color.red), channel(color.green), channel(color.blue),
                std::clamp(color.alpha, 0.0, 1.0));
  return text;
}

nlohmann::json ToJson(const std::optional<Font>& font) {
  if (!font) return nullptr;
  return {{"size", font->size}, {"bold", font->bold}};
}

View::View(Rect frame) : id_(NextObjectId()), frame_(frame) {}

void View::setFrame(Rect value, double animationSeconds) {
  frame_ = value;
  frameAnimation_ = animationSeconds;
  NoteChange();
}

void View::setTag(int value) {
  tag_ = value;
  NoteChange();
}

void View::setHidden(bool value) {
  hidden_ = value;
  NoteChange();
}

void View::setAlpha(double value) {
  alpha_ = value;
  NoteChange();
}

void View::setBackgroundColor(std::optional<Color> value) {
  background_ = value;
  NoteChange();
}

void View::setOpaque(bool value) {
  opaque_ = value;
  NoteChange();
}

void View::addSubview(const ViewRef& view) {
  if (!view || view.get() == this) return;
  ViewRef keep = view;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(std::move(keep));
  NoteChange();
}

void View::removeFromSuperview() {
  if (!superview_) return;
  auto& siblings = superview_->subviews_;
  superview_ = nullptr;
  // Erasing may drop the last hold on this view, so nothing touches it afterwards.
  auto found = std::find_if(siblings.begin(), siblings.end(), [this](const ViewRef& v) { return v.get() == this; });
  if (found != siblings.end()) siblings.erase(found);
  NoteChange();
}

void View::bringSubviewToFront(const View& view) {
  auto found = std::find_if(subviews_.begin(), subviews_.end(), [&view](const ViewRef& v) { return v.get() == &view; });
  if (found == subviews_.end()) return;
  ViewRef moved = *found;
  subviews_.erase(found);
  subviews_.push_back(std::move(moved));
  NoteChange();
}

View* View::viewWithTag(int tag) {
  if (tag_ == tag) return this;
  for (const auto& child : subviews_) {
    if (View* found = child->viewWithTag(tag)) return found;
  }
  return nullptr;
}

Rect View::convertRectToWindow(Rect rect) const {
  for (const View* view = this; view; view = view->superview_) {
    rect.x += view->frame_.x;
    rect.y += view->frame_.y;
  }
  return rect;
}

nlohmann::json View::Snapshot() const {
  nlohmann::json node;
  node["id"] = id_;
  node["kind"] = Kind();
  node["frame"] = ToJson(frame_);
  node["tag"] = tag_;
  node["hidden"] = hidden_;
  node["alpha"] = alpha_;
  node["background"] = background_ ? ToJson(*background_) : nlohmann::json(nullptr);
  node["opaque"] = opaque_;
  if (frameAnimation_ > 0) node["animation"] = frameAnimation_;
  Describe(node);
  node["children"] = nlohmann::json::array();
  for (const View* child : SnapshotChildren()) node["children"].push_back(child->Snapshot());
  return node;
}

void View::Describe(nlohmann::json&) const {}

std::vector<const View*> View::SnapshotChildren() const {
  std::vector<const View*> children;
  for (const auto& child : subviews_) children.push_back(child.get());
  return children;
}

View* View::Find(uint64_t id) {
  if (hidden_) return nullptr;
  if (id_ == id) return this;
  return FindInChildren(id);
}

View* View::FindInChildren(uint64_t id) {
  for (const auto& child : subviews_) {
    if (View* found = child->Find(id)) return found;
  }
  return nullptr;
}

}  // namespace kit
