/*
 * Sorts positions instead of entries, so the list stays untouched and a key is found by two binary
 * searches. Both constructors end with the same permutation; the second saves the sort when its
 * candidate passes IsKeyOrder.
 */
#include "music/EntryIndex.h"

#include <algorithm>
#include <utility>

namespace {

// Whether `order` holds every position of `list` once, in key order, equal keys in list
// order.
bool IsKeyOrder(const MusicEntryList& list, const std::vector<uint32_t>& order) {
  if (order.size() != list.size()) return false;
  std::vector<bool> seen(list.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Equal sizes, no position out of range and none twice: together these prove that every
    // position is present.
    if (order[i] >= list.size() || seen[order[i]]) return false;
    seen[order[i]] = true;
    if (i == 0) continue;
    const std::string_view before = EntryIndex::KeyOf(*list[order[i - 1]]);
    const std::string_view key = EntryIndex::KeyOf(*list[order[i]]);
    // Equal keys must rise by position: for the keys a, b, a the order 0, 2, 1 passes and 2, 0, 1
    // fails.
    if (key < before || (key == before && order[i] < order[i - 1])) return false;
  }
  return true;
}

}  // namespace

std::string_view EntryIndex::KeyOf(const MusicFileEntry& entry) {
  return entry.path ? entry.path.view() : entry.name.view();
}

EntryIndex::EntryIndex(const MusicEntryList& list) : byKey_(list.size()) {
  for (size_t i = 0; i < list.size(); ++i) byKey_[i] = static_cast<uint32_t>(i);
  std::stable_sort(byKey_.begin(), byKey_.end(),
                   [&](uint32_t a, uint32_t b) { return KeyOf(*list[a]) < KeyOf(*list[b]); });
}

EntryIndex::EntryIndex(const MusicEntryList& list, std::vector<uint32_t> likelyOrder) {
  if (IsKeyOrder(list, likelyOrder)) {
    byKey_ = std::move(likelyOrder);
  } else {
    *this = EntryIndex(list);
  }
}

std::span<const uint32_t> EntryIndex::Positions(const MusicEntryList& list, std::string_view key) const {
  // An unknown key gives two equal iterators, hence an empty span. The span points into byKey_, so
  // it must not outlive the index.
  auto first = std::lower_bound(byKey_.begin(), byKey_.end(), key,
                                [&](uint32_t position, std::string_view k) { return KeyOf(*list[position]) < k; });
  auto last = std::upper_bound(first, byKey_.end(), key,
                               [&](std::string_view k, uint32_t position) { return k < KeyOf(*list[position]); });
  return {first, last};
}
