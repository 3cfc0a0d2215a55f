// One entry of the music catalogue: a library track, an artist, an album, a download
// file or folder, a playlist, a playlist track, or a fixed folder of the music tree.
// Entries are shared between the catalogue's lists (std::shared_ptr), filled while the
// catalogue loads and never changed afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MusicFileEntry;
using MusicEntryList = std::vector<std::shared_ptr<MusicFileEntry>>;

struct MusicFileEntry {
  enum Type : int32_t { kFolder = 0, kTrack = 1, kPlaylist = 2 };

  std::optional<std::string> name;   // shown in listings, used in folder URLs
  std::optional<std::string> title;  // song title
  std::optional<std::string> album;
  std::optional<std::string> artist;
  std::optional<std::string> year;             // from an ID3 tag
  std::optional<std::string> genre;            // no source fills it
  std::optional<std::string> path;             // phone path of a track, playlist or download entry
  int32_t duration = 0;                        // milliseconds; 0 when unknown
  std::optional<MusicEntryList> trackEntries;  // an artist's or album's tracks
  std::optional<MusicEntryList> albumEntries;  // an artist's albums
  std::optional<MusicEntryList> children;      // a playlist's tracks, a download folder's contents
  int32_t type = kFolder;
  // A download track's file when its tags were read, so a later load can tell whether
  // it changed since.
  uint64_t fileSize = 0;
  int64_t fileModifiedNs = 0;
};
