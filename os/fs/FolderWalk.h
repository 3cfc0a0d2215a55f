// Walks of a shared folder on the host that find its files fast: a directory stream per
// folder, the entries' types as the directory gives them, one stat per file wanted, the
// folders directly below the top shared out among a few threads. The rules: hidden entries
// (a name starting with ".") are passed over; a link to a folder is never followed; a link
// to a file is taken only when it stays inside a shared folder (StaysInsideSharedFolder).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/fs/fs.h"

namespace os::fs {

// The files walks found, each with its path relative to the walked shared folder, its size
// and its modification time (ns): the paths in one block of text beside a list of small
// entries, about a hundred bytes a file where a map of strings took nearly twice that (a
// walk of a million songs held 174 MB). In the order they were found until Sort.
class FoundFiles {
 public:
  struct File {
    std::string_view path;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
  };

  void Add(std::string_view path, uint64_t size, int64_t modifiedNs);
  // Adds every file of `other`, after this one's.
  void Take(const FoundFiles& other);
  // Puts the files in byte order of their paths, keeping the first of two of one path.
  void Sort();

  size_t size() const { return entries_.size(); }
  // A file's path stays valid while the files are not added to.
  File operator[](size_t index) const;
  // Whether a file of `path` was found; the files must be sorted.
  bool Contains(std::string_view path) const;

 private:
  struct Entry {
    uint64_t at = 0;  // where its path starts in text_
    uint32_t length = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
  };
  std::string_view PathOf(const Entry& entry) const { return std::string_view(text_).substr(entry.at, entry.length); }

  std::string text_;
  std::vector<Entry> entries_;
};
// Whether a file of this name is wanted.
using NameFilter = std::function<bool(std::string_view name)>;

// The wanted files at or below `relative` ("" for the top) in the shared folder
// `phoneFolder`, added to `found`; `count` grows by one per file found, for progress. Up to
// `threads` threads walk at once. Logs a line and finds nothing when `relative` cannot be
// read.
void WalkFiles(const FileSystem& files, std::string_view phoneFolder, const std::string& relative,
               const NameFilter& wanted, FoundFiles& found, std::atomic<size_t>& count, size_t threads);
// The wanted files directly in `relative` into `found`, and the names of its folders (not
// links, not hidden) into `folders`. Nothing when it cannot be read.
void ListFolderFiles(const FileSystem& files, std::string_view phoneFolder, const std::string& relative,
                     const NameFilter& wanted, FoundFiles& found, std::set<std::string>& folders);
// Whether a walk from the top of `phoneFolder` would go into `relative`: no folder on the
// way is a symbolic link (a shared folder swapped for a link to another one is passed
// over, as a walk from the top passes it over).
bool ReachedByAWalk(const FileSystem& files, std::string_view phoneFolder, const std::string& relative);

}  // namespace os::fs
