#include "transfers/MetadataText.h"

#include <ctime>

namespace {

// A value on one line: line breaks become blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::string MetadataText(const Recording& recording) {
  std::string text;
  auto line = [&](const char* key, const std::string& value) {
    if (!value.empty()) text += std::string(key) + " : " + OneLine(value) + "\n";
  };
  const bool episode = !recording.episodeTitle.empty();
  line("title", episode ? recording.title + " - " + recording.episodeTitle : recording.title);
  line("seriesTitle", recording.title);
  line("episodeTitle", recording.episodeTitle);
  line("description", recording.description);
  line("isEpisode", episode ? "true" : "false");
  line("callsign", recording.station);
  line("displayMajorNumber", recording.channel);
  if (recording.captured > 0) {
    std::tm utc{};
    const std::time_t when = recording.captured;
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    line("time", stamp);
  }
  line("seriesId", recording.seriesId);
  line("programId", recording.programId);
  return text;
}
