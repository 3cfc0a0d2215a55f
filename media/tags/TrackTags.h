// Reads the catalogue data of one audio file: title, artist, album and the playing time,
// with TagLib (every tag format it reads for the file's type, a WAV's RIFF INFO and an
// AIFF's text chunks too), and whether a TiVo could be sent it at all. TagLib's reading of
// the file's header is the probe; a file it cannot time is opened with FFmpeg (the audio
// module: raw ADTS, unusual codecs), and left out when that finds no audio to decode
// either. Thread-safe (each call opens the file on its own).
#pragma once

#include <cstdint>
#include <string>

#include "base/text/SharedText.h"

namespace media::tags {

struct TrackTags {
  base::SharedText title;  // absent when the tag has none (or is empty)
  base::SharedText artist;
  base::SharedText album;
  int32_t durationInMS = 0;  // 0 when unknown
  bool playable = true;      // false: nothing in the file can be sent (TrackTagTexts::unplayable)
};

// The tags of the host file `hostPath`.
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
  std::string unplayable;  // why nothing in the file can be sent; empty when it can be
};
TrackTagTexts ReadTrackTagTexts(const std::string& hostPath);

// The log line for a track left out of the listings, once per reading of it.
void LogUnplayable(std::string_view phonePath, const std::string& why);

}  // namespace media::tags
