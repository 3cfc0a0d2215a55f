// A music library that answers every query with the tracks a test gives it, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/music/musiclibrary.h"

namespace testing_support {

class FixedMusicLibrary : public library::MusicLibrary {
 public:
  library::MLQuery MakeQuery() override { return library::MLQuery(tracks); }

  // Adds a track at /var/mobile/Media//iTunes_Control/Music/<file>; an empty artist or
  // album stays absent.
  void Add(const std::string& title, const std::string& artist, const std::string& album, const std::string& file,
           int durationInMS = 0) {
    library::MLTrack track;
    track.path = "/var/mobile/Media//iTunes_Control/Music/" + file;
    track.title = title;
    if (!artist.empty()) track.artist = artist;
    if (!album.empty()) track.album = album;
    track.durationInMS = durationInMS;
    tracks.push_back(track);
  }

  std::vector<library::MLTrack> tracks;
};

}  // namespace testing_support
