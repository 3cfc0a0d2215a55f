// The music listings over one catalogue: which entries the listing of a container shows
// (the lookups), and the TiVoContainer reply of a query (ordered, shuffled, anchored and
// paged as it asks). Touches nothing but the catalogue and the sink.
#pragma once

#include <string>
#include <vector>

#include "music/EntryView.h"
#include "music/MusicCatalogue.h"
#include "music/MusicPaths.h"
#include "music/ShuffleCache.h"
#include "tivo/ContainerQuery.h"
#include "tivo/ReplySink.h"

class MusicListing {
 public:
  // All three outlive the listing; `shuffles` keeps the shuffles drawn from one request to
  // the next.
  MusicListing(const MusicCatalogue& catalogue, const MusicPaths& paths, ShuffleCache& shuffles)
      : catalogue_(catalogue), paths_(paths), shuffles_(shuffles) {}

  // Adds the entries the listing of the real container path shows to `view` (nothing
  // when the path names none), as the catalogue's own lists wherever it can.
  void ListContainer(const std::string& path, bool recursive, EntryView& view) const;
  // The reply to `query`, whose container decodes to `decoded` below R, byte for byte as
  // the TiVo expects it; false once a write failed.
  bool Write(const ContainerQuery& query, const std::string& decoded, ReplySink& sink) const;

 private:
  void ListMusic(bool recursive, EntryView& view) const;
  void ListITunes(const std::string& path, bool recursive, EntryView& view) const;
  void ListDownloads(const std::string& path, bool recursive, EntryView& view) const;
  void ListPlaylists(const std::string& path, EntryView& view) const;
  // Whether the anchor's real form names `entry` of a listing of the real path `path`.
  bool IsAnchor(const MusicFileEntry& entry, const std::string& anchor, const std::string& path) const;
  // The keys (EntryIndex::KeyOf) an entry that IsAnchor accepts may have.
  static std::vector<std::string> AnchorKeys(const std::string& anchor, const std::string& path);

  const MusicCatalogue& catalogue_;
  const MusicPaths& paths_;
  ShuffleCache& shuffles_;
};
