// The entries a music listing shows, in order, made of the catalogue's own lists rather
// than a copy of them: building one costs a step per part, not per entry, and the entry
// at a position is found by a binary search over the parts. A view that leaves folders
// out (a Filter of "audio/*") skips them as they are added.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/EntryIndex.h"
#include "music/MusicFileEntry.h"

class EntryView {
 public:
  // What a list added whole holds, so a view without folders can take it or skip it
  // whole; only a list of both is copied entry by entry.
  enum class Holds { kNoFolders, kOnlyFolders, kBoth };

  explicit EntryView(bool foldersOut = false) : foldersOut_(foldersOut) {}
  EntryView(const EntryView&) = delete;
  EntryView& operator=(const EntryView&) = delete;

  bool foldersOut() const { return foldersOut_; }
  // Whether the view may hold both folders and tracks (a list of both was added).
  bool mixed() const { return folders_ && tracks_; }

  void Add(const std::shared_ptr<MusicFileEntry>& entry);
  // Every entry of `list`, which must outlive the view. `index`, when given, is the
  // list's index, and lets Find and WithPath look it up rather than read it through.
  void AddAll(const MusicEntryList& list, Holds holds, const EntryIndex* index = nullptr);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const MusicFileEntry& operator[](size_t position) const;

  // The first position whose entry `accepts`. Only entries whose key (EntryIndex::KeyOf)
  // is one of `keys` may be accepted, so indexed parts look up just those.
  std::optional<size_t> Find(std::span<const std::string> keys,
                             const std::function<bool(const MusicFileEntry&)>& accepts) const;
  // Every position whose entry `accepts`, in order; `keys` as for Find.
  std::vector<size_t> FindAll(std::span<const std::string> keys,
                              const std::function<bool(const MusicFileEntry&)>& accepts) const;
  // The positions of the entries whose path is `path`, in order.
  std::vector<size_t> WithPath(const std::string& path) const;

 private:
  struct Part {
    const MusicEntryList* list;
    const EntryIndex* index;
    size_t start;  // the view position of the list's first entry
  };
  // The list single entries go into: the last part when it is one of ours, else a new one.
  MusicEntryList& OwnList();

  bool foldersOut_;
  bool folders_ = false;
  bool tracks_ = false;
  std::vector<Part> parts_;
  std::deque<MusicEntryList> owned_;  // single entries and filtered copies, in parts
  size_t size_ = 0;
};
