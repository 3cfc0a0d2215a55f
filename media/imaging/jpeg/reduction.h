// Reductions (a picture made smaller, or kept, each way), done in one pass over the rows.
// libvips' resize does them well, but its pipeline costs several times the arithmetic,
// and a reduction fed row by row by the decoder never holds the decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::imaging {

// Along one axis, the input pixels each output pixel is made of, and their weights.
struct Taps {
  std::vector<int> first;        // by output pixel
  std::vector<int> count;        // by output pixel
  std::vector<int16_t> weights;  // `stride` by output pixel
  int stride = 0;                // the most inputs one output has
};

// A picture of inWidth x inHeight, 8-bit with 1 or 3 bands, given row by row top to bottom
// and reduced to width x height (each at most the input's) with a Catmull-Rom cubic
// stretched over the reduction, into `out`: width x height x bands bytes, row after row.
// Each output row is made, down then across, once the input rows it is made of are in.
class Reduction {
 public:
  // Up to `rowsAhead` rows past the last one needed may be filled before rows are made.
  Reduction(int inWidth, int inHeight, int bands, int width, int height, uint8_t* out, int rowsAhead);

  // Where input row y goes: a ring, whose row y is free once FirstNeeded() + the ring's
  // rows is past y.
  uint8_t* Row(int y) { return &recent_[static_cast<size_t>(y % ringRows_) * inRow_]; }
  int ringRows() const { return ringRows_; }

  bool Done() const { return next_ == height_; }
  // The input rows the next output row is made of.
  int FirstNeeded() const;
  int LastNeeded() const;
  // Makes the next output row; its input rows must be in.
  void MakeRow();
  // Rows up to `last` are in: makes the output rows they complete.
  void Filled(int last);

 private:
  int inHeight_;
  int bands_;
  int height_;
  size_t inRow_;
  size_t outRow_;
  uint8_t* out_;
  Taps across_;
  Taps down_;
  int ringRows_;
  std::vector<uint8_t> recent_;  // the last rows filled, a ring
  std::vector<int32_t> sums_;
  std::vector<uint8_t> downOnly_;
  int next_ = 0;  // the next output row to make
};

}  // namespace media::imaging
