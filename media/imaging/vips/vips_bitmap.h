// What the imaging module's files share: the libvips image behind an
// Image, starting libvips once, and the steps every load and drawing goes through.
#pragma once

#include <optional>
#include <vips/vips8>

#include "media/imaging/imaging.h"

struct media::imaging::Image::Bitmap {
  vips::VImage pixels;  // in memory, 8-bit sRGB or B_W, no alpha
};

namespace media::imaging {

// Starts libvips once per process, with its operation cache off (a file may change
// between two requests). False when libvips could not start.
bool StartVips();

// An Image of `pixels` (in memory) that reports width x height.
Image ImageOf(const vips::VImage& pixels, float width, float height);
// One that reports its pixel size.
Image ImageOf(const vips::VImage& pixels);

// Writes libvips' error text at debug level with `what` and clears it.
void LogVipsError(const char* what, const vips::VError& error);

// A new 8-bit memory image of width x height, sRGB with 3 bands or B_W with 1, ready to
// be written row by row; nothing when there is no room.
std::optional<vips::VImage> NewMemoryImage(int width, int height, int bands);

// `in` with any alpha flattened onto black and converted to 8-bit sRGB, or to 8-bit
// B_W for a grey picture: what a JPEG can hold.
vips::VImage ToJpegColour(vips::VImage in);

// `in` scaled to exactly width x height: lazily, but for a reduction of an 8-bit picture
// (jpeg/reduction.h), which is made in memory at once.
vips::VImage ScaleTo(const vips::VImage& in, int width, int height);

// `inMemory` turned, in memory.
vips::VImage Turned(const vips::VImage& inMemory, Turn turn);

// `in` scaled to width x height, then turned, in memory. `in` is read once, top to bottom,
// so it may be a file still being decoded: the scaling runs alongside the decoding.
vips::VImage DrawInMemory(const vips::VImage& in, int width, int height, Turn turn);

}  // namespace media::imaging
