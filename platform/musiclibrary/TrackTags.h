// Reads the catalogue data of one audio file with TagLib: title, artist, album and the
// playing time. Thread-safe (each call opens the file on its own).
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/SharedText.h"

namespace platform {

struct TrackTags {
  SharedText title;  // absent when the tag has none (or is empty)
  SharedText artist;
  SharedText album;
  int32_t durationInMS = 0;  // 0 when unknown
};

// The tags of the host file `hostPath`. A file TagLib cannot read gives empty tags.
TrackTags ReadTrackTags(const std::string& hostPath);

// The same tags as plain strings, each empty when absent: for readers on other threads
// whose caller keeps the texts. Made by the caller, after the reads, the texts it keeps
// lie together in the heap rather than among the blocks every read frees, which the
// heap could not give back.
struct TrackTagTexts {
  std::string title;
  std::string artist;
  std::string album;
  int32_t durationInMS = 0;
};
TrackTagTexts ReadTrackTagTexts(const std::string& hostPath);

}  // namespace platform
