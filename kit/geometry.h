// The kit's value types: rectangles in points, colours and fonts.
#pragma once

#include <optional>

namespace kit {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

// A colour with components 0…1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const Color&) const = default;

  static Color Black() { return {0, 0, 0, 1}; }
  static Color White() { return {1, 1, 1, 1}; }
  static Color Clear() { return {0, 0, 0, 0}; }
  static Color LightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
};

// The system font at a size, plain or bold. Controls hold std::optional<Font>: absent
// means the platform's default font for that kind of control.
struct Font {
  double size = 17;
  bool bold = false;

  bool operator==(const Font&) const = default;

  static Font System(double size) { return {size, false}; }
  static Font BoldSystem(double size) { return {size, true}; }
};

// The phone's screen: 320 × 480 points, a 20-point status bar, a 44-point navigation
// bar and a 49-point tab bar.
inline constexpr Rect kScreenBounds{0, 0, 320, 480};
inline constexpr Rect kApplicationFrame{0, 20, 320, 460};
inline constexpr double kNavigationBarHeight = 44;
inline constexpr double kTabBarHeight = 49;

enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

}  // namespace kit
