/*
 * Finds files below a shared folder and collects their paths, sizes and times in a FoundFiles.
 * WalkFiles reads the top folder itself, then lets the caller and helper threads take the folders
 * found there one by one, each thread filling its own FoundFiles, and merges these once the
 * helpers have ended. ListFolderFiles uses the same reader for one level only. Results come
 * unsorted: Sort must run before Contains, which searches by halves.
 */
#include "os/fs/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/threads/HelperThreads.h"

namespace os::fs {
namespace {

// An open directory, closed when it goes.
struct CloseDirectory {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

Directory OpenDirectory(int parent, const char* name) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, even if a
  // folder was swapped for one after its entry was read.
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  Directory directory(fdopendir(fd));
  // fdopendir takes over the descriptor only when it succeeds; on failure it must be closed here.
  if (!directory) close(fd);
  return directory;
}

std::string Joined(const std::string& relative, std::string_view name) {
  return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
}

// One walk's settings.
struct Walk {
  const FileSystem& files;
  std::string phoneFolder;
  // Called from several threads at once during WalkFiles, so the filter must allow that.
  const NameFilter& wanted;
  std::atomic<size_t>& count;
};

// The wanted files at or below the open folder `directory` (`relative` below the shared
// folder), into `found`, with one stat per file, relative to its folder. With `folders`,
// the folders directly in it are put there rather than walked.
void WalkOpen(const Walk& walk, DIR* directory, const std::string& relative, FoundFiles& found,
              std::vector<std::string>* folders = nullptr) {
  const int fd = dirfd(directory);
  // Each walk reads its own directory stream, which readdir allows on any thread.
  while (const dirent* item = readdir(directory)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string_view name = item->d_name;
    // This also drops "." and "..", without which the recursion would not end.
    if (name.starts_with(".")) continue;
    unsigned char type = item->d_type;
    struct stat status {};
    if (type == DT_UNKNOWN) {
      if (fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Some file systems give no type in the entry. Anything neither folder nor link passes as a
      // regular file for now; the S_ISREG check below drops devices, pipes and the like.
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
    }
    // The name filter runs before the file's stat, so unwanted files usually cost none. Folders
    // skip it, since their names say nothing about the files inside.
    if (type != DT_DIR && !walk.wanted(name)) continue;
    std::string path = Joined(relative, name);
    if (type == DT_DIR) {
      if (folders) {
        folders->push_back(std::move(path));
      } else if (Directory below = OpenDirectory(fd, item->d_name)) {
        // Each level of the recursion keeps its directory open, so a deep tree holds one
        // descriptor per level.
        WalkOpen(walk, below.get(), path, found);
      }
      continue;
    }
    if (type == DT_LNK && !walk.files.StaysInsideSharedFolder(walk.phoneFolder + "/" + path)) continue;
    // This stat follows links, so a link to a file gets its target's size and time, while a broken
    // link or one to a folder is skipped.
    if (fstatat(fd, item->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
    const int64_t modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    found.Add(path, static_cast<uint64_t>(status.st_size), modifiedNs);
    ++walk.count;
  }
}

}  // namespace

void FoundFiles::Add(std::string_view path, uint64_t size, int64_t modifiedNs) {
  // The entry keeps an offset, not a view, because text_ may move as it grows. After "a.mp3", the
  // path "b/c.mp3" is stored with at 5 and length 7.
  entries_.push_back({text_.size(), static_cast<uint32_t>(path.size()), size, modifiedNs});
  text_.append(path);
}

void FoundFiles::Take(const FoundFiles& other) {
  text_.reserve(text_.size() + other.text_.size());
  entries_.reserve(entries_.size() + other.entries_.size());
  // Offsets in `other` refer to its own text, so each path is added anew and not copied as an
  // entry.
  for (const Entry& entry : other.entries_) Add(other.PathOf(entry), entry.size, entry.modifiedNs);
}

void FoundFiles::Sort() {
  // The stable sort keeps equal paths in the order they were added, so unique retains the
  // earliest. The text of dropped entries stays in text_.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [this](const Entry& a, const Entry& b) { return PathOf(a) < PathOf(b); });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [this](const Entry& a, const Entry& b) { return PathOf(a) == PathOf(b); }),
                 entries_.end());
}

FoundFiles::File FoundFiles::operator[](size_t index) const {
  const Entry& entry = entries_[index];
  return {PathOf(entry), entry.size, entry.modifiedNs};
}

bool FoundFiles::Contains(std::string_view path) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [this](const Entry& entry, std::string_view p) { return PathOf(entry) < p; });
  return at != entries_.end() && PathOf(*at) == path;
}

void WalkFiles(const FileSystem& files, std::string_view phoneFolder, const std::string& relative,
               const NameFilter& wanted, FoundFiles& found, std::atomic<size_t>& count, size_t threads) {
  std::optional<std::string> hostFolder = files.HostPath(phoneFolder);
  if (!hostFolder) return;
  const std::string top = relative.empty() ? *hostFolder : *hostFolder + "/" + relative;
  Directory directory = OpenDirectory(AT_FDCWD, top.c_str());
  if (!directory) {
    Log(Level::Error, "Music library: unable to read %s", top.c_str());
    return;
  }
  const Walk walk{files, std::string(phoneFolder), wanted, count};
  std::vector<std::string> folders;
  WalkOpen(walk, directory.get(), relative, found, &folders);
  // The walk is mostly stats: the folders' walks overlap.
  std::atomic<size_t> next{0};
  auto walkFolders = [&](FoundFiles& into) {
    // The shared counter hands each index to exactly one thread, so a thread that drew small
    // folders simply takes more of them.
    for (size_t i = next++; i < folders.size(); i = next++) {
      if (Directory below = OpenDirectory(AT_FDCWD, (*hostFolder + "/" + folders[i]).c_str()))
        WalkOpen(walk, below.get(), folders[i], into);
    }
  };
  // The caller counts as one of the threads: 10 folders and 4 threads give min(5, 3) = 3 helpers,
  // while a single folder gives none. The vector is sized before the helpers start, as they hold
  // references into it.
  std::vector<FoundFiles> theirs(std::min<size_t>(folders.size() / 2, threads > 0 ? threads - 1 : 0));
  std::vector<std::jthread> helpers = os::StartHelpers(theirs.size(), [&](size_t i) { walkFolders(theirs[i]); });
  walkFolders(found);
  // The helpers must have ended before their results are read below.
  helpers.clear();  // joins them
  for (const FoundFiles& more : theirs) found.Take(more);
}

void ListFolderFiles(const FileSystem& files, std::string_view phoneFolder, const std::string& relative,
                     const NameFilter& wanted, FoundFiles& found, std::set<std::string>& folders) {
  std::optional<std::string> hostFolder = files.HostPath(phoneFolder);
  if (!hostFolder) return;
  const std::string top = relative.empty() ? *hostFolder : *hostFolder + "/" + relative;
  Directory directory = OpenDirectory(AT_FDCWD, top.c_str());
  if (!directory) return;
  // The reader needs a counter, but a listing reports no progress, so this one is discarded.
  std::atomic<size_t> count{0};
  const Walk walk{files, std::string(phoneFolder), wanted, count};
  std::vector<std::string> below;
  WalkOpen(walk, directory.get(), relative, found, &below);
  // "Rock/Live" gives "Live". Without a slash rfind returns npos, and adding 1 wraps to 0, which
  // keeps the whole name.
  for (const std::string& folder : below) folders.insert(folder.substr(folder.rfind('/') + 1));
}

bool ReachedByAWalk(const FileSystem& files, std::string_view phoneFolder, const std::string& relative) {
  std::optional<std::string> hostFolder = files.HostPath(phoneFolder);
  if (!hostFolder) return false;
  std::string path = *hostFolder;
  // Builds the path one part at a time: "Rock/Live" checks the host folder's "Rock", then
  // "Rock/Live". An empty `relative` skips the loop and gives true.
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    path.append("/").append(relative, start, end - start);
    struct stat status {};
    // A part that does not exist fails lstat and is not taken for a link, so a deleted folder
    // still counts as reached.
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace os::fs
