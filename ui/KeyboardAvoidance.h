// How far a screen moves its view up so that the text field being edited stays clear
// of the keyboard; shared by the Settings and device details screens.
#pragma once

#include "kit/TextField.h"

inline constexpr double KEYBOARD_ANIMATION_DURATION = 0.3;
inline constexpr double MINIMUM_SCROLL_FRACTION = 0.2;
inline constexpr double MAXIMUM_SCROLL_FRACTION = 0.8;
inline constexpr double PORTRAIT_KEYBOARD_HEIGHT = 216;
inline constexpr double LANDSCAPE_KEYBOARD_HEIGHT = 140;

// Where the field's midline lies in the band from 20 % to 80 % of the view's height (0
// above it, 1 below it), times the keyboard height for `orientation`, rounded down.
// Both rectangles are in window coordinates.
double AnimatedDistance(kit::Rect field, kit::Rect view, kit::InterfaceOrientation orientation);

// AnimatedDistance for `field` inside `view`, with the status bar's orientation.
double AnimatedDistance(const kit::TextField& field, const kit::View& view);
