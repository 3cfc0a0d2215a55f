// One node of the photo tree a TiVo browses: an album or directory (a folder) or a
// photo (an image). Entries are shared between the catalogue's lists and never changed
// once the catalogue is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct FileEntry;
using FileEntryList = std::vector<std::shared_ptr<FileEntry>>;

struct FileEntry {
  static constexpr int32_t kFolder = 0;
  static constexpr int32_t kImage = 1;

  // Album name; directory or file name; for a library photo its imageID in decimal.
  std::string name;
  // What a listing shows: a folder's name; a picture's file name without its extension.
  std::string title;
  // A picture's modification time in nanoseconds, which cameras set to when it was taken.
  int64_t capturedNs = 0;
  // Absent for an album; R/album/imageID for a library photo; the real path of a
  // camera-folder entry.
  std::optional<std::string> path;
  int32_t type = kFolder;
  // A folder's contents; absent for an image. Shared: the camera album's list is also
  // the catalogue's top level of the camera folder.
  std::shared_ptr<FileEntryList> children;
};
