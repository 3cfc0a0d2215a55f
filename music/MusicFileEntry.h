// One entry of the music catalogue: a library track, an artist, an album, a download
// file or folder, a playlist, a playlist track, or a fixed folder of the music tree.
// Entries are shared between the catalogue's lists (std::shared_ptr), filled while the
// catalogue loads and never changed afterwards. A catalogue holds one entry per track,
// so an entry is kept small: shared texts, and lists only where an entry has them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/text/SharedText.h"

struct MusicFileEntry;
using MusicEntryList = std::vector<std::shared_ptr<MusicFileEntry>>;

// A list an entry may have, or none: one pointer, for the many entries without one.
class OptionalEntryList {
 public:
  OptionalEntryList() = default;
  OptionalEntryList(const OptionalEntryList& other)
      : list_(other.list_ ? std::make_unique<MusicEntryList>(*other.list_) : nullptr) {}
  OptionalEntryList(OptionalEntryList&&) noexcept = default;
  OptionalEntryList& operator=(const OptionalEntryList& other) {
    if (this != &other) list_ = other.list_ ? std::make_unique<MusicEntryList>(*other.list_) : nullptr;
    return *this;
  }
  OptionalEntryList& operator=(OptionalEntryList&&) noexcept = default;
  ~OptionalEntryList() = default;
  OptionalEntryList& operator=(MusicEntryList list) {
    list_ = std::make_unique<MusicEntryList>(std::move(list));
    return *this;
  }

  explicit operator bool() const { return list_ != nullptr; }
  MusicEntryList& operator*() const { return *list_; }
  MusicEntryList* operator->() const { return list_.get(); }
  friend bool operator==(const OptionalEntryList& list, std::nullopt_t) { return !list; }

 private:
  std::unique_ptr<MusicEntryList> list_;
};

struct MusicFileEntry {
  enum Type : int32_t { kFolder = 0, kTrack = 1, kPlaylist = 2 };

  base::SharedText name;   // shown in listings, used in folder URLs
  base::SharedText title;  // song title
  base::SharedText album;
  base::SharedText artist;
  base::SharedText year;  // from an ID3 tag
  base::SharedText path;  // phone path of a track, playlist or download entry
  int32_t duration = 0;   // milliseconds; 0 when unknown
  int32_t type = kFolder;
  OptionalEntryList trackEntries;  // an artist's or album's tracks
  OptionalEntryList albumEntries;  // an artist's albums
  OptionalEntryList children;      // a playlist's tracks, a download folder's contents
};
