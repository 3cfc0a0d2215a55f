/*
 * Presents several entry lists as one numbered sequence. Each part records the view position where
 * its list starts, which is size_ when the part is added, so parts_ stays sorted by start. Add
 * collects single entries in lists the view owns, while AddAll normally just points to the
 * caller's list. The searches go part by part, through the index where there is one, else over the
 * entries in turn.
 */
#include "music/EntryView.h"

#include <algorithm>

MusicEntryList& EntryView::OwnList() {
  // Only the last part may grow, since growth would shift the fixed starts of parts after it.
  // Comparing the pointers tells whether that part is ours. owned_ is a deque, so a list added at
  // its end leaves the pointers in parts_ valid.
  if (!parts_.empty() && !owned_.empty() && parts_.back().list == &owned_.back()) return owned_.back();
  owned_.emplace_back();
  parts_.push_back({&owned_.back(), nullptr, size_});
  return owned_.back();
}

void EntryView::Add(const std::shared_ptr<MusicFileEntry>& entry) {
  const bool folder = entry->type == MusicFileEntry::kFolder;
  if (foldersOut_ && folder) return;
  (folder ? folders_ : tracks_) = true;
  OwnList().push_back(entry);
  ++size_;
}

void EntryView::AddAll(const MusicEntryList& list, Holds holds, const EntryIndex* index) {
  if (list.empty()) return;
  if (foldersOut_ && holds == Holds::kOnlyFolders) return;
  if (foldersOut_ && holds == Holds::kBoth) {
    for (const auto& entry : list) Add(entry);
    return;
  }
  folders_ = folders_ || holds != Holds::kNoFolders;
  tracks_ = tracks_ || holds != Holds::kOnlyFolders;
  parts_.push_back({&list, index, size_});
  size_ += list.size();
}

const MusicFileEntry& EntryView::operator[](size_t position) const {
  // Finds the first part starting after the position; the one before it holds the entry. With
  // starts 0, 5 and 8, position 6 gives entry 1 of the part at 5. The position must be below
  // size().
  auto after = std::upper_bound(parts_.begin(), parts_.end(), position,
                                [](size_t p, const Part& part) { return p < part.start; });
  const Part& part = *(after - 1);
  return *(*part.list)[position - part.start];
}

std::optional<size_t> EntryView::Find(std::span<const std::string> keys,
                                      const std::function<bool(const MusicFileEntry&)>& accepts) const {
  for (const Part& part : parts_) {
    const MusicEntryList& list = *part.list;
    if (!part.index) {
      for (size_t i = 0; i < list.size(); ++i) {
        if (accepts(*list[i])) return part.start + i;
      }
      continue;
    }
    std::optional<size_t> first;
    for (const std::string& key : keys) {
      for (uint32_t i : part.index->Positions(list, key)) {
        // A key's positions ascend, so from the best match so far onwards this key has nothing
        // better: after a match at 7, another key is tried only up to 6.
        if (first && i >= *first) break;
        if (accepts(*list[i])) {
          first = i;
          break;
        }
      }
    }
    if (first) return part.start + *first;
  }
  return std::nullopt;
}

std::vector<size_t> EntryView::FindAll(std::span<const std::string> keys,
                                       const std::function<bool(const MusicFileEntry&)>& accepts) const {
  std::vector<size_t> positions;
  for (const Part& part : parts_) {
    const MusicEntryList& list = *part.list;
    if (!part.index) {
      for (size_t i = 0; i < list.size(); ++i) {
        if (accepts(*list[i])) positions.push_back(part.start + i);
      }
      continue;
    }
    const size_t before = positions.size();
    for (const std::string& key : keys) {
      for (uint32_t i : part.index->Positions(list, key)) {
        if (accepts(*list[i])) positions.push_back(part.start + i);
      }
    }
    // Two keys may name one entry.
    std::sort(positions.begin() + static_cast<ptrdiff_t>(before), positions.end());
    // Only this part's positions are sorted and stripped of repeats; those of earlier parts are
    // all lower, so the whole result stays in order.
    positions.erase(std::unique(positions.begin() + static_cast<ptrdiff_t>(before), positions.end()), positions.end());
  }
  return positions;
}

std::vector<size_t> EntryView::WithPath(const std::string& path) const {
  std::vector<size_t> positions;
  auto hasPath = [&](const MusicFileEntry& entry) { return entry.path == path; };
  for (const Part& part : parts_) {
    const MusicEntryList& list = *part.list;
    if (!part.index) {
      for (size_t i = 0; i < list.size(); ++i) {
        if (hasPath(*list[i])) positions.push_back(part.start + i);
      }
      continue;
    }
    for (uint32_t i : part.index->Positions(list, path)) {
      // An entry without a path is indexed by its name, which may equal the path looked for, so
      // the path itself is compared too.
      if (hasPath(*list[i])) positions.push_back(part.start + i);
    }
  }
  return positions;
}
