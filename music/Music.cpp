#include "music/Music.h"

#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

namespace {

// `path` with a leading `symbolic` replaced by `real`, when `symbolic` is a whole-component
// prefix of it (the path itself, or followed by "/").
bool ReplaceLeadingComponents(std::string& path, const std::string& symbolic, const std::string& real) {
  if (!IsAtOrBelow(path, symbolic)) return false;
  path.replace(0, symbolic.size(), real);
  return true;
}

}  // namespace

std::optional<std::string> unescapeMusicPath(std::string_view text) {
  std::string repaired = ReplaceEvery(std::string(text), "%252F", "%2F");
  repaired = ReplaceEvery(std::move(repaired), "%2520", "%20");
  repaired = ReplaceEvery(std::move(repaired), "%252B", "%2B");
  return unescapePath(repaired);
}

void Music::setRootContainer(const std::string& container) {
  ROOT_CONTAINER = container;
  ABSOLUTE_ROOT_CONTAINER = "/" + ROOT_CONTAINER;
  ABSOLUTE_DOWNLOADS = ABSOLUTE_ROOT_CONTAINER + "/Downloads";
  DOWNLOADS = ROOT_CONTAINER + "/Downloads";
  ABSOLUTE_PLAYLISTS = ABSOLUTE_ROOT_CONTAINER + "/Playlists";
  PLAYLISTS = ROOT_CONTAINER + "/Playlists";
  DOWNLOADS_PATH = "/var/mobile/Library/Downloads";
  PLAYLISTS_PATH = "/var/mobile/Media/Playlists";
  ITUNES_PATH = ROOT_CONTAINER + "/iTunes";
  ITUNES_ALBUM_PATH = ITUNES_PATH + "/Albums";
  ITUNES_ARTIST_PATH = ITUNES_PATH + "/Artists";
  ITUNES_SONG_PATH = ITUNES_PATH + "/Songs";
  ITUNES_PLAYLIST_PATH = ITUNES_PATH + "/Playlists";
  ITUNES_FS_PATH = "/var/mobile/Media//iTunes_Control/Music";
}

std::optional<std::string> Music::TranslateSymbolicPath(const std::optional<std::string>& path) const {
  if (!path) return std::nullopt;
  std::optional<std::string> translated = unescapeMusicPath(*path);
  if (!translated) return std::nullopt;
  // Only a leading symbolic folder is translated, so that a name elsewhere in the path
  // (a folder called "Downloads" inside the downloads folder) stays as it is.
  if (!ReplaceLeadingComponents(*translated, ABSOLUTE_DOWNLOADS, DOWNLOADS_PATH) &&
      !ReplaceLeadingComponents(*translated, DOWNLOADS, DOWNLOADS_PATH) &&
      !ReplaceLeadingComponents(*translated, ABSOLUTE_PLAYLISTS, PLAYLISTS_PATH)) {
    ReplaceLeadingComponents(*translated, PLAYLISTS, PLAYLISTS_PATH);
  }
  return translated;
}
