// The track files a music library knows, by phone path: one vector in path order. A
// library knows every track, so each costs what a file's fields take (56 bytes), where a
// map spends a node of its own on each (96 bytes with the allocator's header).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/text/SharedText.h"
#include "media/tags/TrackTags.h"

namespace library {

class KnownTracks {
 public:
  struct File {
    base::SharedText path;  // phone path
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    media::tags::TrackTags tags;
  };

  // Knows `files` alone, given in any order; of two with the same path, the first.
  void Assign(std::vector<File> files);
  // Adds `changed` (distinct paths), each replacing the file known by its path, and
  // forgets the files of the paths in `gone`.
  void Update(std::vector<File> changed, std::vector<std::string_view> gone);

  // The file known by `path`; nullptr when none is.
  const File* Find(std::string_view path) const;
  // The files whose paths start with `prefix`, in path order.
  std::span<const File> StartingWith(std::string_view prefix) const;

  std::span<const File> Files() const { return files_; }
  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }

 private:
  std::vector<File> files_;  // in byte order of path, no two alike
};

}  // namespace library
