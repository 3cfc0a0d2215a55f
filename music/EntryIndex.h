// The positions of a catalogue list's entries in the order of their keys: the path of
// an entry that has one (tracks, playlists, downloads), else its name (artists, albums,
// fixed folders). Equal keys keep list order, so the first entry of a key comes first.
// Four bytes per entry; a lookup is a binary search. The index does not hold its list:
// it is given to each lookup, and must be the list the index was made from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "music/MusicFileEntry.h"

class EntryIndex {
 public:
  EntryIndex() = default;
  explicit EntryIndex(const MusicEntryList& list);
  // With the order the caller may know already (the positions in key order), which one
  // pass checks: when it is not the order, the list is sorted as above.
  EntryIndex(const MusicEntryList& list, std::vector<uint32_t> likelyOrder);

  static std::string_view KeyOf(const MusicFileEntry& entry);

  // The positions in `list` of the entries whose key is `key`, in list order.
  std::span<const uint32_t> Positions(const MusicEntryList& list, std::string_view key) const;
  // Every position, in key order.
  std::span<const uint32_t> InKeyOrder() const { return byKey_; }

 private:
  std::vector<uint32_t> byKey_;
};
