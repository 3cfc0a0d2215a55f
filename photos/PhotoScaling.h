// The geometry of photo delivery: the size a request's picture is drawn at, and the two
// drawings (scaled, or scaled and turned).
#pragma once

#include <optional>

#include "media/imaging/imaging.h"

namespace photo_scaling {

using Image = media::imaging::Image;

// Requested widths and heights are clamped to this before any geometry.
inline constexpr int kMaxSide = 8192;
// A picture sent has at most this many pixels (a full HD screen); a larger target size
// shrinks to it, keeping its shape.
inline constexpr double kMaxOutputPixels = 1920.0 * 1080.0;

struct TargetSize {
  float width;
  float height;
};
// The size to draw a width x height picture at, before it is turned by `turn`, so that the
// turned picture is the largest that fits the w x h box (enlarged when smaller), with its
// width stretched by 1 / pixelAspect; shrunk to kMaxOutputPixels when larger.
TargetSize TargetSizeFor(float width, float height, int w, int h, media::imaging::Turn turn, double pixelAspect);
// The turn of orientation code `orient` (0 up, 1 down, 2 left, 3 right). Throws
// std::invalid_argument("Invalid image orientation") for any other code.
media::imaging::Turn TurnFor(int orient);
// Scaled to the largest size that fits a w x h box once turned by orientation `orient`, its
// width pre-distorted for pixels of aspect `pixelAspect`; nothing unless w and h are
// positive. Throws as TurnFor does.
std::optional<Image> ScaleAndRotate(const Image& image, int w, int h, int orient, double pixelAspect = 1.0);
// Scaled to the largest size that fits a w x h box; nothing unless w and h are positive.
std::optional<Image> Resize(const Image& image, int w, int h, double pixelAspect = 1.0);

}  // namespace photo_scaling
