// A rectangle on the screen with subviews: the base of every kit control. Frames are in
// the superview's coordinates, in points. Every view has a stable id, unique for the
// process, by which the screen names it in snapshots and events.
//
// Threads: views are built, changed and read on the main run loop only. Every change
// is noted with the Application, which tells the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/geometry.h"

namespace kit {

class View;
using ViewRef = std::shared_ptr<View>;

class View {
 public:
  explicit View(Rect frame = {});
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  uint64_t id() const { return id_; }

  Rect frame() const { return frame_; }
  // `animationSeconds` above 0 asks the screen to move there in an animation of that
  // length, beginning from the current state.
  void setFrame(Rect value, double animationSeconds = 0);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  int tag() const { return tag_; }
  void setTag(int value);
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool value);
  double alpha() const { return alpha_; }
  void setAlpha(double value);
  std::optional<Color> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> value);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool value);

  // Adds `view` on top of the others; a view has at most one superview, so it is moved
  // from its former one.
  void addSubview(const ViewRef& view);
  void removeFromSuperview();
  void bringSubviewToFront(const View& view);
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  // This view or the first descendant (depth first, in subview order) with `tag`; null
  // when none.
  View* viewWithTag(int tag);

  // `rect` of this view's coordinates in the coordinates of the topmost superview (the
  // window, when the view is on screen).
  Rect convertRectToWindow(Rect rect) const;

  // The view and its visible subtree as the screen draws it (see kit-contract).
  nlohmann::json Snapshot() const;
  // The view with `id` in this subtree, or null.
  View* Find(uint64_t id);

 protected:
  // The node's "kind" and the fields particular to it; children are added by Snapshot.
  virtual std::string Kind() const { return "view"; }
  virtual void Describe(nlohmann::json& node) const;
  // Children as the screen sees them (a cell shows its content view's subviews).
  virtual std::vector<const View*> SnapshotChildren() const;
  virtual View* FindInChildren(uint64_t id);

 private:
  uint64_t id_;
  Rect frame_;
  double frameAnimation_ = 0;
  int tag_ = 0;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> background_;
  bool opaque_ = true;
  std::vector<ViewRef> subviews_;
  View* superview_ = nullptr;
};

// A view whose content may be larger than its frame; the screen scrolls it.
class ScrollView : public View {
 public:
  using View::View;

 protected:
  std::string Kind() const override { return "scroll"; }
};

// A new id for a view, bar button or alert: unique for the process, never reused.
uint64_t NextObjectId();

// JSON helpers shared by the kit's Describe functions.
nlohmann::json ToJson(const Rect& rect);
nlohmann::json ToJson(const Color& color);
nlohmann::json ToJson(const std::optional<Font>& font);

}  // namespace kit
