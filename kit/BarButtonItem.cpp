/*
 * Gives each navigation bar button an id at construction, by which Application finds it for a tap,
 * and describes it as JSON.
 */
#include "kit/BarButtonItem.h"

#include "kit/View.h"

namespace kit {

BarButtonItem::BarButtonItem(std::string title, BarButtonStyle style, Action action)
    : id_(NextObjectId()), title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action)
    : id_(NextObjectId()), systemItem_(item), style_(BarButtonStyle::Bordered), action_(std::move(action)) {}

void BarButtonItem::tap() const {
  // An item without an action ignores the tap; calling an empty std::function would throw.
  if (action_) action_();
}

nlohmann::json BarButtonItem::Snapshot() const {
  return {{"id", id_},
          {"title", title_ ? nlohmann::json(*title_) : nlohmann::json(nullptr)},
          {"system", systemItem_ ? nlohmann::json("refresh") : nlohmann::json(nullptr)},
          {"style", style_ == BarButtonStyle::Bordered ? "bordered" : "plain"}};
}

}  // namespace kit
