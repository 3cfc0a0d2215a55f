// A spinning busy indicator (UIActivityIndicatorView); hidden while it does not spin.
#pragma once

#include "kit/View.h"

namespace kit {

enum class ActivityIndicatorStyle { White, WhiteLarge, Gray };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(Rect frame = {}, ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

  ActivityIndicatorStyle style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

 protected:
  std::string Kind() const override { return "activity"; }
  void Describe(nlohmann::json& node) const override;

 private:
  // Has no setter: a different look needs a new view.
  ActivityIndicatorStyle style_;
  // Written only by startAnimating and stopAnimating, which change the hidden state with it.
  // Calling setHidden directly leaves this flag as it was.
  bool animating_ = false;
};

}  // namespace kit
