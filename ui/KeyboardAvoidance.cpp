#include "ui/KeyboardAvoidance.h"

#include <algorithm>
#include <cmath>

#include "kit/Application.h"

double AnimatedDistance(kit::Rect field, kit::Rect view, kit::InterfaceOrientation orientation) {
  double midline = field.y + 0.5 * field.height;
  double numerator = midline - view.y - MINIMUM_SCROLL_FRACTION * view.height;
  // The band's height as the difference of its two ends: (0.8 − 0.2) would carry a
  // rounding error that floors an exact half-way point one point short.
  double denominator = MAXIMUM_SCROLL_FRACTION * view.height - MINIMUM_SCROLL_FRACTION * view.height;
  if (denominator <= 0) return 0;  // a view without height has nothing to keep clear
  double fraction = std::clamp(numerator / denominator, 0.0, 1.0);
  bool portrait = orientation == kit::InterfaceOrientation::Portrait ||
                  orientation == kit::InterfaceOrientation::PortraitUpsideDown;
  return std::floor((portrait ? PORTRAIT_KEYBOARD_HEIGHT : LANDSCAPE_KEYBOARD_HEIGHT) * fraction);
}

double AnimatedDistance(const kit::TextField& field, const kit::View& view) {
  return AnimatedDistance(field.convertRectToWindow(field.bounds()), view.convertRectToWindow(view.bounds()),
                          kit::Application::Shared().statusBarOrientation());
}
