/*
 * Sorts place numbers, not entries, by the keys that can change anything. A lone forward Title, or
 * no usable key, returns nothing; a lone reversed Title is a plain reversal. Other cases fetch
 * each entry's values once, then compare those.
 */
#include "tivo/ListingOrder.h"

#include <algorithm>
#include <numeric>

std::optional<std::vector<uint32_t>> ListingOrder(const std::vector<SortKey>& asked, const ListedEntries& entries) {
  // The keys that can move an entry; after "Title" (a place of its own) no key can.
  std::vector<SortKey> keys;
  for (const SortKey& key : asked) {
    if (key.field == SortKey::Field::kRandom) break;
    if (key.field == SortKey::Field::kType && !entries.mixed) continue;
    if (key.field == SortKey::Field::kCaptureDate && !entries.capturedAt) continue;
    keys.push_back(key);
    if (key.field == SortKey::Field::kTitle) break;
  }
  if (keys.empty() || (keys.size() == 1 && keys[0].field == SortKey::Field::kTitle && !keys[0].reverse)) {
    return std::nullopt;
  }
  std::vector<uint32_t> order(entries.count);
  std::iota(order.begin(), order.end(), 0u);
  if (keys.size() == 1 && keys[0].field == SortKey::Field::kTitle) {
    std::reverse(order.begin(), order.end());
    return order;
  }
  std::vector<int64_t> times;
  // A CaptureDate key passes the filter only when capturedAt is set, so the comparator never reads
  // an empty `times`.
  if (entries.capturedAt) {
    times.resize(entries.count);
    for (size_t i = 0; i < entries.count; ++i) times[i] = entries.capturedAt(i);
  }
  std::vector<bool> folders(entries.count);
  for (size_t i = 0; i < entries.count; ++i) folders[i] = entries.isFolder(i);
  auto before = [&](uint32_t a, uint32_t b) {
    for (const SortKey& key : keys) {
      int64_t x = 0;
      int64_t y = 0;
      if (key.field == SortKey::Field::kType) {
        // With item, folder, item, folder at places 0 to 3, Type gives 1, 3, 0, 2 and reversed
        // Type 0, 2, 1, 3.
        x = folders[a] ? 0 : 1, y = folders[b] ? 0 : 1;
      } else if (key.field == SortKey::Field::kCaptureDate) {
        x = times[a], y = times[b];
      } else {
        x = a, y = b;
      }
      if (x != y) return key.reverse ? x > y : x < y;
    }
    // std::sort is not stable, so the place itself must settle ties.
    return a < b;
  };
  std::sort(order.begin(), order.end(), before);
  return order;
}
