#include "music/EntryIndex.h"

#include <algorithm>

std::string_view EntryIndex::KeyOf(const MusicFileEntry& entry) {
  return entry.path ? entry.path.view() : entry.name.view();
}

EntryIndex::EntryIndex(const MusicEntryList& list) : byKey_(list.size()) {
  for (size_t i = 0; i < list.size(); ++i) byKey_[i] = static_cast<uint32_t>(i);
  std::stable_sort(byKey_.begin(), byKey_.end(),
                   [&](uint32_t a, uint32_t b) { return KeyOf(*list[a]) < KeyOf(*list[b]); });
}

std::span<const uint32_t> EntryIndex::Positions(const MusicEntryList& list, std::string_view key) const {
  auto first = std::lower_bound(byKey_.begin(), byKey_.end(), key,
                                [&](uint32_t position, std::string_view k) { return KeyOf(*list[position]) < k; });
  auto last = std::upper_bound(first, byKey_.end(), key,
                               [&](std::string_view k, uint32_t position) { return k < KeyOf(*list[position]); });
  return {first, last};
}
