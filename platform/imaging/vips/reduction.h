// Reductions (a picture made smaller, or kept, each way), done in one pass over the rows.
// libvips' resize does them well, but its pipeline costs several times the arithmetic,
// and a reduction fed row by row by the decoder never holds the decoded picture.
#pragma once

#include <cstdint>
#include <vector>
#include <vips/vips8>

namespace platform::imaging {

// Along one axis, the input pixels each output pixel is made of, and their weights.
struct Taps {
  std::vector<int> first;        // by output pixel
  std::vector<int> count;        // by output pixel
  std::vector<int16_t> weights;  // `stride` by output pixel
  int stride = 0;                // the most inputs one output has
};

// A picture of inWidth x inHeight, 8-bit with `bands` bands, given row by row top to
// bottom and reduced into `out` (an 8-bit memory image of the output size and bands) with
// a Catmull-Rom cubic stretched over the reduction. Each output row is made, down then
// across, once the input rows it is made of are in.
class Reduction {
 public:
  // Up to `rowsAhead` rows past the last one needed may be filled before rows are made.
  Reduction(int inWidth, int inHeight, int bands, VipsImage* out, int rowsAhead);

  // Where input row y goes: a ring, whose row y is free once FirstNeeded() + the ring's
  // rows is past y.
  uint8_t* Row(int y) { return &recent_[static_cast<size_t>(y % ringRows_) * inRow_]; }
  int ringRows() const { return ringRows_; }

  bool Done() const { return next_ == out_->Ysize; }
  // The input rows the next output row is made of.
  int FirstNeeded() const;
  int LastNeeded() const;
  // Makes the next output row; its input rows must be in.
  void MakeRow();
  // Rows up to `last` are in: makes the output rows they complete.
  void Filled(int last);

 private:
  VipsImage* out_;
  int inHeight_;
  size_t inRow_;
  Taps across_;
  Taps down_;
  int ringRows_;
  std::vector<uint8_t> recent_;  // the last rows filled, a ring
  std::vector<int32_t> sums_;
  std::vector<uint8_t> downOnly_;
  int next_ = 0;  // the next output row to make
};

// True when `in` is 8-bit with 1 or 3 bands and width x height is at most its size each
// way.
bool IsReduction(const vips::VImage& in, int width, int height);

// `in` (8-bit, 1 or 3 bands, in memory or being decoded top to bottom) reduced to
// width x height in memory, on the calling thread. Rows are read once, top to bottom.
// Throws vips::VError when `in` cannot be read.
vips::VImage Reduce(const vips::VImage& in, int width, int height);

}  // namespace platform::imaging
