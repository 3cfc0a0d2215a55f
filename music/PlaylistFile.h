// The playlist file format: records of six lines (track path, artist, title, album, two
// unused lines), each line ended by a newline. A line is read with at most 255 bytes
// and its last byte dropped as the line end, so a CR LF end leaves the CR and a longer
// line loses its 255th byte and goes on as the next line; the file's last line keeps
// its last byte when no newline ends it. Lines missing at the end read as empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/fs/fs.h"

struct PlaylistRecord {
  std::string path;  // as written in the file (a real or symbolic path, maybe escaped)
  std::string artist;
  std::string title;
  std::string album;
};

// The records of the playlist file at `phonePath`, text as TagText gives it; nothing
// when the file cannot be opened.
std::optional<std::vector<PlaylistRecord>> ReadPlaylistFile(std::string_view phonePath,
                                                            const os::fs::FileSystem& files = os::fs::Process());
