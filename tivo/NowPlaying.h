// One page of a TiVo's Now Playing list (QueryContainer of /NowPlaying with Recurse=Yes):
// the container's totals and the recordings on the page, each with its details and links.
// Read from the TiVo's XML without touching anything else; values a TiVo would never send
// (a capture date far outside the clock's range, a negative size, an overlong text) are
// refused or clipped rather than believed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Recording {
  std::string title;         // the show
  std::string episodeTitle;  // may be empty
  std::string description;
  std::string channel;       // SourceChannel: "702"
  std::string station;       // SourceStation: "KQEDDT"
  std::time_t captured = 0;  // CaptureDate, seconds since the epoch
  int64_t durationMs = 0;
  int64_t sourceBytes = 0;  // roughly what a transfer brings
  bool highDefinition = false;
  bool copyProtected = false;
  bool inProgress = false;
  std::string seriesId;
  std::string programId;
  std::string contentUrl;  // Links/Content/Url: what a transfer fetches
  std::string detailsUrl;  // Links/TiVoVideoDetails/Url
};

struct NowPlayingPage {
  int64_t totalItems = 0;  // in the whole list
  int64_t itemStart = 0;   // the first recording's place in it
  int64_t itemCount = 0;   // on this page
  std::string lastChangeDate;
  std::vector<Recording> recordings;  // folders (suggestions, groups) are not recordings
};

// Nothing when the document is not a Now Playing page; `error` then says why.
std::optional<NowPlayingPage> ParseNowPlaying(std::string_view document, std::string* error = nullptr);
