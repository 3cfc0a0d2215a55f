// The order the Random sort gives a listing of n entries, as view positions, drawn only
// as far as a page needs: the entries in the order ShuffleDraws gives them, except that
// those whose path is the RandomStart go first, the last drawn of them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tivo/TextCodecs.h"

class ShuffledPositions {
 public:
  // `starts`: the positions of the entries whose path is the RandomStart, in order.
  ShuffledPositions(size_t n, int32_t seed, std::vector<size_t> starts);

  // The position at place `place` (below n).
  size_t At(size_t place);
  // The place of `position` (below n): known once drawn, drawn as far as it otherwise.
  size_t PlaceOf(size_t position);

 private:
  size_t n_;
  ShuffleDraws draws_;
  std::optional<size_t> start_;  // the one start position, skipped when drawn
  std::vector<size_t> order_;    // the places known so far
  // The place of each position drawn (kUndrawn for the others), made at the first PlaceOf.
  static constexpr uint32_t kUndrawn = UINT32_MAX;
  std::vector<uint32_t> placeOf_;
};
