// The playlist files other players write, read from their text: M3U and M3U8 (a location
// a line; "#EXTINF:<seconds>,<title>" before one gives its length and title; other "#"
// lines are comments) and PLS ("FileN=", "TitleN=", "LengthN=" under "[playlist]", in
// the order of N). Text that is not UTF-8 is read as Latin-1, as old M3U files are
// written; a byte order mark is skipped, and line ends may be LF or CR LF. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of such a playlist, as written: its location is a host path (absolute or
// relative to the playlist's folder, with "/" or "\" between names) or a file:// URL.
struct ListedEntry {
  std::string location;
  std::string title;       // empty when the file gives none
  int64_t durationMs = 0;  // 0 when unknown (a length of -1 in the file means so)
};

enum class PlaylistFormat { Records, M3u, Pls };

// The format of the playlist file `name` by its extension in any case: .m3u and .m3u8
// are M3U, .pls is PLS, any other name the record format (PlaylistFile.h).
PlaylistFormat PlaylistFormatOf(std::string_view name);

std::vector<ListedEntry> ParseM3u(std::string_view text);
std::vector<ListedEntry> ParsePls(std::string_view text);

// The host path a location names: Windows separators made "/", a file:// URL decoded
// ("file:///home/a%20b.mp3" -> "/home/a b.mp3"), a relative location joined to
// `playlistFolder` (the host folder of the playlist). Nothing for other URLs and for
// drive letters ("C:\Music\a.mp3"), which no folder here can hold.
std::optional<std::string> ListedHostPath(std::string_view location, std::string_view playlistFolder);
