/*
 * Draws a random order step by step: At extends `order_` until a place is filled, and PlaceOf
 * calls At until its position turns up, so both advance the same draws.
 */
#include "music/ShuffledPositions.h"

#include <algorithm>

ShuffledPositions::ShuffledPositions(size_t n, int32_t seed, std::vector<size_t> starts)
    // With several starts every entry is drawn at once; otherwise only as far as a page.
    : n_(n), draws_(n, seed, starts.size() > 1 ? ShuffleDraws::Extent::kAll : ShuffleDraws::Extent::kFew) {
  if (starts.size() == 1) {
    start_ = starts.front();
    order_.push_back(*start_);
  } else if (starts.size() > 1) {
    // Which start comes first depends on the draws: take them all.
    std::vector<size_t> drawnStarts;
    std::vector<size_t> others;
    while (draws_.Left() > 0) {
      size_t position = draws_.Next();
      (std::binary_search(starts.begin(), starts.end(), position) ? drawnStarts : others).push_back(position);
    }
    // Starts drawn as 4, then 1 lead the order as 1, 4. The binary search above needs `starts`
    // ascending.
    order_.assign(drawnStarts.rbegin(), drawnStarts.rend());
    order_.insert(order_.end(), others.begin(), others.end());
  }
}

size_t ShuffledPositions::At(size_t place) {
  while (order_.size() <= place) {
    size_t position = draws_.Next();
    // The single start already holds place 0 and would otherwise be listed twice.
    if (position == start_) continue;
    if (!placeOf_.empty()) placeOf_[position] = static_cast<uint32_t>(order_.size());
    order_.push_back(position);
  }
  return order_[place];
}

size_t ShuffledPositions::PlaceOf(size_t position) {
  if (placeOf_.empty()) {
    // Catches up with the places drawn so far; from here on At records new ones itself.
    placeOf_.assign(n_, kUndrawn);
    for (size_t place = 0; place < order_.size(); ++place) placeOf_[order_[place]] = static_cast<uint32_t>(place);
  }
  while (placeOf_[position] == kUndrawn) At(order_.size());
  return placeOf_[position];
}
