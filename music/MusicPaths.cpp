#include "music/MusicPaths.h"

#include "media/MediaTypes.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

namespace {

// `path` with a leading `symbolic` replaced by `real`, when `symbolic` is a whole-component
// prefix of it (the path itself, or followed by "/").
bool ReplaceLeadingComponents(std::string& path, const std::string& symbolic, std::string_view real) {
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

MusicPaths::MusicPaths(const std::string& container)
    : root(container),
      absoluteRoot("/" + container),
      downloads(container + "/Downloads"),
      absoluteDownloads(absoluteRoot + "/Downloads"),
      playlists(container + "/Playlists"),
      absolutePlaylists(absoluteRoot + "/Playlists"),
      itunes(container + "/iTunes"),
      itunesAlbums(itunes + "/Albums"),
      itunesArtists(itunes + "/Artists"),
      itunesSongs(itunes + "/Songs"),
      itunesPlaylists(itunes + "/Playlists") {}

std::optional<std::string> MusicPaths::TranslateSymbolicPath(const std::optional<std::string>& path) const {
  if (!path) return std::nullopt;
  std::optional<std::string> translated = unescapeMusicPath(*path);
  if (!translated) return std::nullopt;
  // Only a leading symbolic folder is translated, so that a name elsewhere in the path
  // (a folder called "Downloads" inside the downloads folder) stays as it is.
  if (!ReplaceLeadingComponents(*translated, absoluteDownloads, kDownloadsFolder) &&
      !ReplaceLeadingComponents(*translated, downloads, kDownloadsFolder) &&
      !ReplaceLeadingComponents(*translated, absolutePlaylists, kPlaylistsFolder)) {
    ReplaceLeadingComponents(*translated, playlists, kPlaylistsFolder);
  }
  return translated;
}

bool MusicPaths::Claims(const std::string& path) const {
  std::optional<std::string> decoded = unescapeMusicPath(path);
  Log(Level::Debug, "isMusicFilePrefix: %s", decoded.value_or("").c_str());
  if (!decoded || HasParentComponent(*decoded)) return false;
  const std::string& text = *decoded;
  // An empty container name would otherwise claim every request of the server.
  bool symbolic = !root.empty() && (text.starts_with(absoluteRoot) || text.starts_with(root));
  return symbolic || text.starts_with(kLibraryFiles) || media::IsSongName(text);
}

bool MusicPaths::IsInMusicFolders(const std::string& normalizedPath) {
  return IsAtOrBelow(normalizedPath, os::fs::kMusicLibraryFolder) || IsAtOrBelow(normalizedPath, kDownloadsFolder);
}
