/*
 * Computes the weights of both axes once, then makes output rows strictly in order: a vertical
 * pass over input rows in the ring, then a horizontal one over the result. Callers fill rows
 * through Row, then report them to Filled or call MakeRow themselves. Nothing here locks, so use
 * from two threads needs ordering outside.
 */
#include "media/imaging/jpeg/reduction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace media::imaging {
namespace {

// Weights are fixed point: kOne is 1.
constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;

// The Catmull-Rom cubic (a = -0.5): sharp, with little ringing; zero from 2 on.
double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// Reducing 8 to 4 gives scale 2, support 4 and stride 10; output 0 is centred on 1 and, cut at the
// edge, takes inputs 0 to 4. At equal sizes the cubic is 1 at the centre and 0 at the other taps,
// so pixels pass unchanged.
Taps TapsFor(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double support = 2 * scale;
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(2 * support)) + 2;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.weights.assign(static_cast<size_t>(out) * taps.stride, 0);
  std::vector<double> raw(taps.stride);
  for (int o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const int low = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int high = std::min(in, static_cast<int>(std::ceil(centre + support)));
    double sum = 0;
    // Dividing by `scale` widens the cubic as the reduction grows; dividing by `sum` below makes
    // up for taps cut off at the edges.
    for (int i = low; i < high; ++i) sum += raw[i - low] = CatmullRom((i + 0.5 - centre) / scale);
    int16_t* weights = &taps.weights[static_cast<size_t>(o) * taps.stride];
    int total = 0;
    int largest = 0;
    for (int k = 0; k < high - low; ++k) {
      weights[k] = static_cast<int16_t>(std::lround(raw[k] / sum * kOne));
      total += weights[k];
      if (weights[k] > weights[largest]) largest = k;
    }
    // What rounding left over goes to the largest weight, so a flat picture stays flat.
    weights[largest] = static_cast<int16_t>(weights[largest] + kOne - total);
    taps.first[o] = low;
    taps.count[o] = high - low;
  }
  return taps;
}

// Adding half before the shift rounds to nearest; the cubic's negative lobes can take a sum below
// 0 or past 255.
uint8_t Clamp(int32_t sum) { return static_cast<uint8_t>(std::clamp((sum + kOne / 2) >> kWeightBits, 0, 255)); }

template <int Bands>
void ReduceAcross(const uint8_t* in, uint8_t* out, const Taps& across) {
  const int width = static_cast<int>(across.first.size());
  for (int x = 0; x < width; ++x) {
    const int16_t* weights = &across.weights[static_cast<size_t>(x) * across.stride];
    const uint8_t* source = in + static_cast<size_t>(across.first[x]) * Bands;
    int32_t sums[Bands] = {};
    for (int k = 0; k < across.count[x]; ++k) {
      for (int band = 0; band < Bands; ++band) sums[band] += weights[k] * source[k * Bands + band];
    }
    for (int band = 0; band < Bands; ++band) out[x * Bands + band] = Clamp(sums[band]);
  }
}

}  // namespace

// Members initialise in declaration order, which matters: ringRows_ needs down_, and recent_ needs
// ringRows_ and inRow_.
Reduction::Reduction(int inWidth, int inHeight, int bands, int width, int height, uint8_t* out, int rowsAhead)
    : inHeight_(inHeight),
      bands_(bands),
      height_(height),
      inRow_(static_cast<size_t>(inWidth) * bands),
      outRow_(static_cast<size_t>(width) * bands),
      out_(out),
      across_(TapsFor(inWidth, width)),
      down_(TapsFor(inHeight, height)),
      ringRows_(down_.stride + rowsAhead),
      recent_(static_cast<size_t>(ringRows_) * inRow_),
      sums_(inRow_),
      downOnly_(inRow_) {}

// Once done, inHeight_ frees every ring row, so a decoder still filling rows is not left waiting.
int Reduction::FirstNeeded() const { return Done() ? inHeight_ : down_.first[next_]; }

int Reduction::LastNeeded() const { return Done() ? inHeight_ - 1 : down_.first[next_] + down_.count[next_] - 1; }

void Reduction::MakeRow() {
  const int16_t* weights = &down_.weights[static_cast<size_t>(next_) * down_.stride];
  std::fill(sums_.begin(), sums_.end(), 0);
  for (int k = 0; k < down_.count[next_]; ++k) {
    const uint8_t* row = Row(down_.first[next_] + k);
    const int32_t weight = weights[k];
    for (size_t i = 0; i < inRow_; ++i) sums_[i] += weight * row[i];
  }
  std::transform(sums_.begin(), sums_.end(), downOnly_.begin(), Clamp);
  uint8_t* row = out_ + static_cast<size_t>(next_) * outRow_;
  if (bands_ == 3)
    ReduceAcross<3>(downOnly_.data(), row, across_);
  else
    ReduceAcross<1>(downOnly_.data(), row, across_);
  ++next_;
}

// One call may make no row or several: from 8 to 4, input row 7 completes output rows 2 and 3.
void Reduction::Filled(int last) {
  while (!Done() && LastNeeded() <= last) MakeRow();
}

}  // namespace media::imaging
