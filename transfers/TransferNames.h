// The names a transfer's files get: from the show and the episode, with what a file system
// cannot hold (or would read as a path) replaced, bounded in length, and never the name of
// a file that is there already.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/fs/fs.h"
#include "tivo/NowPlaying.h"

// "Show - Episode", or "Show (2024-01-12 1930)" when there is no episode title; safe on every
// file system: no '/', '\\', ':', '*', '?', '"', '<', '>', '|' or control characters, no
// leading dot or blank, no trailing dot or blank, at most kMostNameBytes bytes of UTF-8.
std::string TransferBaseName(const Recording& recording);
inline constexpr size_t kMostNameBytes = 120;

// `base` + `extension` in `folder`, or `base` + " (2)" + `extension` and so on, the first
// that neither it nor its ".txt" companion is there and whose ".part" this call made: two
// transfers of the same name at once get two names. Nothing when no file can be made.
struct TransferFile {
  std::string path;           // where the finished recording goes
  os::fs::WritableFile part;  // path + ".part", made new
};
std::optional<TransferFile> CreateTransferFile(os::fs::FileSystem& files, const std::string& folder,
                                               const std::string& base, std::string_view extension);
