// Reads the catalogue data of one audio file with TagLib: title, artist, album and the
// playing time. Thread-safe (each call opens the file on its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct TrackTags {
  std::optional<std::string> title;  // absent when the tag has none (or is empty)
  std::optional<std::string> artist;
  std::optional<std::string> album;
  int32_t durationInMS = 0;  // 0 when unknown
};

// The tags of the host file `hostPath`. A file TagLib cannot read gives empty tags.
TrackTags ReadTrackTags(const std::string& hostPath);

}  // namespace platform
