// Large reductions (a thumbnail from a picture at least twice its size each way), done in
// one pass over the rows on the calling thread. libvips' resize does them well but, for
// pictures this small once a JPEG is decoded at 1/8, its pipeline costs several times the
// arithmetic.
#pragma once

#include <vips/vips8>

namespace platform::imaging {

// True when `in` is 8-bit with 1 or 3 bands and width x height is at most half of it each
// way.
bool IsLargeReduction(const vips::VImage& in, int width, int height);

// `in` (8-bit, 1 or 3 bands, in memory or being decoded top to bottom) reduced to
// width x height in memory, with a Catmull-Rom cubic stretched over the reduction. Rows
// are read once, top to bottom. Throws vips::VError when `in` cannot be read.
vips::VImage Reduce(const vips::VImage& in, int width, int height);

}  // namespace platform::imaging
