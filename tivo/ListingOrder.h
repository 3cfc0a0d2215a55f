// The order a listing is sent in: its own order (each list of the catalogue is kept by
// title, as people read titles) rearranged by the query's sort keys. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tivo/ContainerQuery.h"

// What the caller knows of a listing's entries, by their place in its own order.
struct ListedEntries {
  size_t count = 0;
  // Whether the listing holds both folders and items: only then can "Type" move any.
  bool mixed = false;
  std::function<bool(size_t)> isFolder;
  // The entry's capture time (any unit that orders); empty when the entries have none,
  // and "CaptureDate" then keeps the listing's own order.
  std::function<int64_t(size_t)> capturedAt;
};

// The places of the listing's own order in the order `keys` ask for (keys after a Random
// are for the shuffle, and left out); ties keep their own order. Nothing when that is
// the listing's own order.
std::optional<std::vector<uint32_t>> ListingOrder(const std::vector<SortKey>& keys, const ListedEntries& entries);
