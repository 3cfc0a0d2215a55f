// The paths of the music share named R: its symbolic containers ("R/iTunes/Artists",
// "R/Downloads", ...), each also in its absolute form "/R...", the real folders they stand
// for, and the rules that turn a path as a TiVo sends it into a real phone path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "%252F", "%2520" and "%252B" repaired to single escapes, then percent-decoded as
// UTF-8 like unescapePath. Nothing when a "%" lacks two hex digits or the bytes are not
// UTF-8.
std::optional<std::string> unescapeMusicPath(std::string_view text);

struct MusicPaths {
  // The real folders.
  static constexpr std::string_view kDownloadsFolder = "/var/mobile/Library/Downloads";
  static constexpr std::string_view kPlaylistsFolder = "/var/mobile/Media/Playlists";
  // The library folder as the library's track paths spell it.
  static constexpr std::string_view kLibraryFiles = "/var/mobile/Media//iTunes_Control/Music";

  explicit MusicPaths(const std::string& container = {});

  std::string root;  // R
  std::string absoluteRoot;
  std::string downloads;  // R/Downloads
  std::string absoluteDownloads;
  std::string playlists;  // R/Playlists
  std::string absolutePlaylists;
  std::string itunes;  // R/iTunes, and its four folders
  std::string itunesAlbums;
  std::string itunesArtists;
  std::string itunesSongs;
  std::string itunesPlaylists;

  // A symbolic music path (as received, still escaped) as a real phone path: a leading
  // "R/Downloads" or "/R/Downloads" becomes the downloads folder, a leading "R/Playlists"
  // or "/R/Playlists" the playlists folder (whole components only); any other path comes
  // back decoded. Nothing when the path is absent or does not decode.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const;
  // Whether a request path (as received) is music's: a symbolic music path, a path in the
  // library folder, or a song file, without a ".." component.
  bool Claims(const std::string& path) const;
  // True when the normalised phone path lies in the music library or downloads folder.
  static bool IsInMusicFolders(const std::string& normalizedPath);
};
