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
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "os/fs/fs.h"

namespace os::fs {

// Size and modification time (ns) of the files found, by path relative to the walked
// shared folder.
using FoundFiles = std::map<std::string, std::pair<uint64_t, int64_t>, std::less<>>;
// Whether a file of this name is wanted.
using NameFilter = std::function<bool(std::string_view name)>;

// The wanted files at or below `relative` ("" for the top) in the shared folder
// `phoneFolder`, into `found`; `count` grows by one per file found, for progress. Up to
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
