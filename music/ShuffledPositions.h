// The order the Random sort gives a listing of n entries, as view positions, drawn only
// as far as a page needs: the entries in the order ShuffleDraws gives them, except that
// those whose path is the RandomStart go first, the last drawn of them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tivo/TextCodecs.h"

class ShuffledPositions {
 public:
  // `starts`: the positions of the entries whose path is the RandomStart, in order.
  ShuffledPositions(size_t n, int32_t seed, std::vector<size_t> starts);

  // The position at place `place` (below n).
  size_t At(size_t place);
  // The first place whose position `accepts`; nothing when none does.
  std::optional<size_t> Find(const std::function<bool(size_t position)>& accepts);

 private:
  size_t n_;
  ShuffleDraws draws_;
  std::optional<size_t> start_;  // the one start position, skipped when drawn
  std::vector<size_t> order_;    // the places known so far
};
