/*
 * Keeps the animating flag and the view's hidden state in step, and adds the flag and the style to
 * the view's JSON.
 */
#include "kit/ActivityIndicatorView.h"

#include "kit/Application.h"

namespace kit {

ActivityIndicatorView::ActivityIndicatorView(Rect frame, ActivityIndicatorStyle style) : View(frame), style_(style) {
  // animating_ starts false, so the view starts hidden to match.
  View::setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  View::setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  View::setHidden(true);
}

void ActivityIndicatorView::Describe(nlohmann::json& node) const {
  node["animating"] = animating_;
  node["style"] = style_ == ActivityIndicatorStyle::White        ? "white"
                  : style_ == ActivityIndicatorStyle::WhiteLarge ? "whiteLarge"
                                                                 : "gray";
}

}  // namespace kit
