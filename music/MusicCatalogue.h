// One state of the music catalogue, as a value: the library's tracks filed by artist and
// album, the downloads folder, the playlists folder, and the tracks elsewhere that delivery
// may serve. Made by MusicCatalogueBuilder and never changed afterwards, so any number of
// connection threads read it at once without locks; a change of the folders makes a new
// catalogue, which takes over the parts the change did not touch as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "music/EntryIndex.h"
#include "music/MusicFileEntry.h"

// A list of the catalogue with the index its lookups use.
struct IndexedEntries {
  MusicEntryList entries;
  EntryIndex index;

  void Index() { index = EntryIndex(entries); }
  size_t size() const { return entries.size(); }
};

// The library's tracks in title order, its albums and its artists (in name order).
struct LibraryTracks {
  IndexedEntries tracks;
  IndexedEntries albums;
  IndexedEntries artists;
};

// What a file's tags were read from: its size and its modification time in ns.
using FileStamp = std::pair<uint64_t, int64_t>;

// The downloads folder: its own entries, every entry (each folder before its contents),
// and every track.
struct DownloadEntries {
  IndexedEntries top;
  IndexedEntries all;
  IndexedEntries allTracks;
  // The stamps of the tracks' files when their tags were read, so a later load can tell
  // which changed; and the files left out as unplayable, by phone path, with theirs.
  std::unordered_map<const MusicFileEntry*, FileStamp> stamps;
  std::unordered_map<std::string, FileStamp> unplayable;
};

class MusicCatalogue {
 public:
  MusicCatalogue(std::shared_ptr<const LibraryTracks> library, std::shared_ptr<const DownloadEntries> downloads,
                 std::shared_ptr<const MusicEntryList> playlists);

  const LibraryTracks& library() const { return *library_; }
  const DownloadEntries& downloads() const { return *downloads_; }
  // One playlist per playlist file, its tracks its children.
  const MusicEntryList& playlists() const { return *playlists_; }

  // The parts as they are shared, for a catalogue that takes them over.
  const std::shared_ptr<const LibraryTracks>& libraryPart() const { return library_; }
  const std::shared_ptr<const DownloadEntries>& downloadsPart() const { return downloads_; }
  const std::shared_ptr<const MusicEntryList>& playlistsPart() const { return playlists_; }

  // The tracks shared: the library's and the downloads'.
  size_t TrackCount() const { return library_->tracks.size() + downloads_->allTracks.size(); }
  // Whether the normalised real path is that of a catalogue track outside the library and
  // downloads folders (a playlist's): delivery serves these too.
  bool IsTrackElsewhere(const std::string& normalizedPath) const { return elsewhere_.contains(normalizedPath); }

 private:
  std::shared_ptr<const LibraryTracks> library_;
  std::shared_ptr<const DownloadEntries> downloads_;
  std::shared_ptr<const MusicEntryList> playlists_;
  std::unordered_set<std::string> elsewhere_;
};
