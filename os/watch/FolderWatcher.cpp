/*
 * Keeps one inotify watch on each reachable folder of the shared trees and turns kernel events
 * into batches of changed phone paths. Wait drives everything: it polls the inotify descriptor and
 * the stop eventfd, has ReadEvents translate events and adjust the watches, and runs Retry at each
 * rescan interval. folderOf_ and watchOf_ are two directions of one mapping and must change
 * together; unwatched_ holds the folders that Retry reports whole instead. These maps have no
 * lock, so only the thread in Wait may touch them after construction; other threads get the atomic
 * count.
 */
#include "os/watch/FolderWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "os/fs/fs.h"
#include "os/log/log.h"

namespace os::watch {
namespace {

// IN_CLOSE_WRITE reports a rewritten file once its writer closes it, not at each write. IN_ONLYDIR
// is a condition, not an event: adding the watch fails if the path is no directory.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  // The slash test keeps siblings apart: "/a/bc" starts with "/a/b" but is not below it.
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The kernel's limit, as its settings file says it.
std::string ReadLimit() {
  std::string text = "unknown";
  FILE* file = fopen("/proc/sys/fs/inotify/max_user_watches", "re");
  if (!file) return text;
  std::array<char, 32> buffer{};
  if (fgets(buffer.data(), buffer.size(), file)) text = std::string(buffer.data(), strcspn(buffer.data(), "\n"));
  fclose(file);
  return text;
}

int Seconds(std::chrono::milliseconds interval) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
}

}  // namespace

void FolderChanges::Merge(const FolderChanges& other) {
  folders.insert(other.folders.begin(), other.folders.end());
  trees.insert(other.trees.begin(), other.trees.end());
}

bool FolderChanges::Within(const std::string& phoneFolder) const {
  auto below = [&](const std::string& folder) { return IsAtOrBelow(folder, phoneFolder); };
  // A tree counts in both directions, as it stands for everything below it: the tree "/a" touches
  // "/a/b". A changed folder "/a" does not, since only its own entries changed.
  auto holds = [&](const std::string& tree) {
    return IsAtOrBelow(tree, phoneFolder) || IsAtOrBelow(phoneFolder, tree);
  };
  return std::any_of(folders.begin(), folders.end(), below) || std::any_of(trees.begin(), trees.end(), holds);
}

FolderWatcher::FolderWatcher(std::vector<std::string> phoneFolders, std::chrono::milliseconds rescanInterval)
    : roots_(std::move(phoneFolders)),
      rescanInterval_(rescanInterval),
      nextRetry_(std::chrono::steady_clock::now() + rescanInterval) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0) {
    Log(Level::Error, "Watching folders: %s; shared folders are checked for changes every %d s instead",
        std::generic_category().message(errno).c_str(), Seconds(rescanInterval_));
    // With no inotify the roots go straight to the set that Retry reports at each interval.
    unwatched_.insert(roots_.begin(), roots_.end());
    return;
  }
  for (const std::string& root : roots_) WatchTree(root);
  Log(Level::Info, "Watching %zu folders for changes", WatchCount());
}

FolderWatcher::~FolderWatcher() {
  if (inotify_ >= 0) close(inotify_);
  if (wake_ >= 0) close(wake_);
}

size_t FolderWatcher::WatchCount() const { return watchCount_; }

void FolderWatcher::Stop() {
  uint64_t one = 1;
  if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) Log(Level::Error, "Watching folders: cannot be stopped");
}

void FolderWatcher::NoteLimitReached() {
  // One line for each spell at the limit; Retry clears the flag once no folder is left without a
  // watch.
  if (limitLogged_) return;
  limitLogged_ = true;
  Log(Level::Error,
      "Watching folders: the kernel's limit of %s folder watches is reached (fs.inotify.max_user_watches); the "
      "folders beyond it are checked for changes every %d s instead. To watch them all, raise the limit, for "
      "example: sysctl fs.inotify.max_user_watches=524288",
      ReadLimit().c_str(), Seconds(rescanInterval_));
}

bool FolderWatcher::AddWatch(const std::string& phoneFolder) {
  std::optional<std::string> host = inotify_ < 0 ? std::nullopt : fs::HostPath(phoneFolder);
  return AddWatch(phoneFolder, host.value_or(""));
}

bool FolderWatcher::AddWatch(const std::string& phoneFolder, const std::string& hostFolder) {
  // Returning false also ends WatchTree's descent. Noting the top folder is enough, because it is
  // reported whole with everything below it.
  if (inotify_ < 0) {
    unwatched_.insert(phoneFolder);
    return false;
  }
  if (hostFolder.empty()) return false;
  const bool root = IsRoot(phoneFolder);
  // Only a root may be reached through a link (a mounted folder given as one).
  int wd = inotify_add_watch(inotify_, hostFolder.c_str(), kEvents | (root ? 0 : IN_DONT_FOLLOW));
  if (wd < 0) {
    // Only the limit puts a folder in unwatched_ here. After another failure, such as a folder
    // already deleted, it is not recorded; a root in neither map is tried again by Retry.
    if (errno == ENOSPC) {
      NoteLimitReached();
      unwatched_.insert(phoneFolder);
    }
    return false;
  }
  unwatched_.erase(phoneFolder);
  // The same folder reached by two paths (two shared folders on one host folder) has
  // one watch: every path of it is kept.
  folderOf_[wd].insert(phoneFolder);
  watchOf_[phoneFolder] = wd;
  watchCount_ = watchOf_.size();
  return true;
}

bool FolderWatcher::IsRoot(const std::string& phoneFolder) const {
  return std::find(roots_.begin(), roots_.end(), phoneFolder) != roots_.end();
}

void FolderWatcher::WatchTree(const std::string& phoneFolder) {
  std::optional<std::string> host = inotify_ < 0 ? std::nullopt : fs::HostPath(phoneFolder);
  WatchTree(phoneFolder, host.value_or(""));
}

void FolderWatcher::WatchTree(const std::string& phoneFolder, const std::string& hostFolder) {
  // The watch comes before the listing: a sub-folder made in between is then either listed or
  // reported as an event, and one that is both gets the same descriptor again.
  if (!AddWatch(phoneFolder, hostFolder)) return;
  // Read by its host path, found once for the whole tree: a tree of thousands of
  // folders is watched in one pass. Only a root may be a link.
  int fd = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (IsRoot(phoneFolder) ? 0 : O_NOFOLLOW));
  if (fd < 0) return;
  DIR* directory = fdopendir(fd);
  if (!directory) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it.
    close(fd);
    return;
  }
  std::vector<std::string> folders;
  // Each walk reads its own directory stream, which readdir allows on any thread.
  while (const dirent* item = readdir(directory)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string_view name = item->d_name;
    // Hidden folders are never shared, and links to folders are not followed.
    if (name.starts_with('.')) continue;
    struct stat status {};
    // Some file systems do not fill in d_type, so an unknown type is looked up without following a
    // link.
    const bool folder = item->d_type == DT_DIR ||
                        (item->d_type == DT_UNKNOWN && fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(status.st_mode));
    if (folder) folders.emplace_back(name);
  }
  // Closed before the descent, so a deep tree does not hold one open descriptor for each level.
  closedir(directory);
  for (const std::string& name : folders) {
    std::string phone = phoneFolder;
    std::string host = hostFolder;
    WatchTree(phone.append("/").append(name), host.append("/").append(name));
  }
}

void FolderWatcher::ForgetTree(const std::string& phoneFolder) {
  for (auto it = watchOf_.lower_bound(phoneFolder); it != watchOf_.end() && IsAtOrBelow(it->first, phoneFolder);) {
    auto paths = folderOf_.find(it->second);
    if (paths != folderOf_.end()) {
      paths->second.erase(it->first);
      // The kernel watch goes only with its last path, since another shared folder may still reach
      // the same host folder.
      if (paths->second.empty()) {
        inotify_rm_watch(inotify_, it->second);
        folderOf_.erase(paths);
      }
    }
    it = watchOf_.erase(it);
  }
  for (auto it = unwatched_.lower_bound(phoneFolder); it != unwatched_.end() && IsAtOrBelow(*it, phoneFolder);)
    it = unwatched_.erase(it);
  watchCount_ = watchOf_.size();
}

void FolderWatcher::Retry(FolderChanges& changes) {
  for (const std::string& root : roots_) {
    // A root in either collection is already watched or is handled by the loop below; one in
    // neither is missing.
    if (watchOf_.contains(root) || unwatched_.contains(root)) continue;
    if (!fs::Stat(root)) continue;
    WatchTree(root);
    // At the limit the root has just entered unwatched_, and the loop below reports it.
    if (!watchOf_.contains(root)) continue;
    Log(Level::Info, "Watching folders: %s is back", root.c_str());
    changes.trees.insert(root);
  }
  // A copy: a folder that gets its watch now leaves the set.
  const std::set<std::string> unwatched = unwatched_;
  for (const std::string& folder : unwatched) {
    // Reported even when the folder is gone, so that its disappearance is noticed once before it
    // leaves the set.
    changes.trees.insert(folder);
    if (fs::Stat(folder)) {
      WatchTree(folder);
    } else {
      unwatched_.erase(folder);
    }
  }
  if (limitLogged_ && unwatched_.empty() && inotify_ >= 0) {
    limitLogged_ = false;
    Log(Level::Info, "Watching folders: every shared folder has its watch again");
  }
}

bool FolderWatcher::ReadEvents(FolderChanges& changes) {
  // The kernel puts whole event records in the buffer, each followed by its name, so the buffer
  // needs the alignment of the struct it is read as.
  alignas(struct inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    ssize_t length = read(inotify_, buffer.data(), buffer.size());
    // EAGAIN is the normal way out: the queue is empty.
    if (length < 0) return errno == EAGAIN || errno == EINTR;
    if (length == 0) return false;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer.data() + offset);
      offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      // Tested before the lookup because an overflow event carries no watch descriptor (wd is -1).
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: every watch is made again and every tree read again.
        Log(Level::Info, "Watching folders: too many changes at once; reading the shared folders again");
        for (const std::string& root : roots_) {
          ForgetTree(root);
          WatchTree(root);
          changes.trees.insert(root);
        }
        continue;
      }
      auto paths = folderOf_.find(event->wd);
      if (paths == folderOf_.end()) continue;  // a watch already dropped
      // Copied: ForgetTree and WatchTree below change the maps.
      const std::set<std::string> folders = paths->second;
      for (const std::string& folder : folders) {
        // The kernel sends IN_UNMOUNT and IN_IGNORED unasked, which is why kEvents does not list
        // them.
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
          // The folder itself went away. Its parent reports it, unless it is a shared
          // folder: that one is looked for again until it is back.
          ForgetTree(folder);
          if (std::find(roots_.begin(), roots_.end(), folder) != roots_.end()) {
            Log(Level::Error, "Watching folders: %s is gone; it is shared again when it is back", folder.c_str());
            changes.trees.insert(folder);
          }
          continue;
        }
        if (event->len == 0) {
          // Its own permissions changed: what can be read below it may have too.
          if (event->mask & IN_ATTRIB) changes.trees.insert(folder);
          continue;
        }
        // The name is padded with null bytes up to event->len, so it is read as a C string.
        std::string name(event->name);
        std::string path = folder;
        path.append("/").append(name);
        changes.folders.insert(folder);
        if (!(event->mask & IN_ISDIR)) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          // WatchTree skips hidden names only among the entries it lists, not the folder it is
          // given, so the test is needed here too.
          if (name.starts_with('.')) continue;
          // Files put in the new folder before its watch existed caused no event, so the folder is
          // also reported as a tree.
          WatchTree(path);
          changes.trees.insert(path);
        } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          // A watch follows a folder when it moves and would go on reporting under the old path.
          ForgetTree(path);
        }
      }
    }
  }
}

std::optional<FolderChanges> FolderWatcher::Wait(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  FolderChanges changes;
  std::optional<Clock::time_point> first;
  Clock::time_point last;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= nextRetry_) {
      Retry(changes);
      nextRetry_ = now + rescanInterval_;
    }
    Clock::time_point until;
    if (first) {
      // Each event pushes the end back by kQuiet, but never beyond kLongest after the first. With
      // events every 100 ms the batch closes at 1000 ms; a single event closes it after 150 ms.
      // `limit` no longer counts once a batch has begun.
      until = std::min(last + kQuiet, *first + kLongest);
    } else if (!changes.empty() || now >= deadline) {
      return changes;
    } else {
      // Also wakes for the next retry, so a long limit does not delay it.
      until = std::min(deadline, nextRetry_);
    }
    if (first && now >= until) return changes;
    // The cast rounds down; without the extra millisecond the last fraction would be spent in
    // polls with a zero timeout.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
    std::array<struct pollfd, 2> descriptors = {{{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}}};
    int ready = poll(descriptors.data(), inotify_ >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    // The eventfd is never read, so it stays readable and ends later polls at once as well.
    if (descriptors[0].revents) return std::nullopt;
    if (inotify_ >= 0 && descriptors[1].revents) {
      FolderChanges batch;
      if (!ReadEvents(batch)) {
        Log(Level::Error, "Watching folders: the kernel stopped reporting changes; checking every %d s instead",
            Seconds(rescanInterval_));
        close(inotify_);
        // Marks the descriptor as gone: poll leaves it out, the destructor does not close it
        // twice, and AddWatch sends folders to unwatched_.
        inotify_ = -1;
        unwatched_.insert(roots_.begin(), roots_.end());
      }
      if (!batch.empty()) {
        changes.Merge(batch);
        last = Clock::now();
        if (!first) first = last;
      }
    }
  }
}

}  // namespace os::watch
