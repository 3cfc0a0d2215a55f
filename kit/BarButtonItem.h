// A button of the navigation bar (UIBarButtonItem): a title or a system symbol, and
// an action.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kit {

enum class BarButtonStyle { Plain, Bordered };
enum class BarButtonSystemItem { Refresh };

class BarButtonItem {
 public:
  using Action = std::function<void()>;

  BarButtonItem(std::string title, BarButtonStyle style, Action action);
  BarButtonItem(BarButtonSystemItem item, Action action);
  BarButtonItem(const BarButtonItem&) = delete;
  BarButtonItem& operator=(const BarButtonItem&) = delete;

  uint64_t id() const { return id_; }
  const std::optional<std::string>& title() const { return title_; }
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  BarButtonStyle style() const { return style_; }
  // Runs the action (main loop).
  void tap() const;

  nlohmann::json Snapshot() const;

 private:
  uint64_t id_;
  std::optional<std::string> title_;
  std::optional<BarButtonSystemItem> systemItem_;
  BarButtonStyle style_;
  Action action_;
};

using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

}  // namespace kit
