// Live changes of the shared folders, from the kernel's inotify interface: every real
// folder at or below the watched folders has a watch (links to folders are not
// followed), and what happens in them is gathered into batches of changed folders.
//
// When the kernel's limit of watches (fs.inotify.max_user_watches) is reached, one log
// line says which limit to raise; the folders left without a watch are then reported
// whole every kRescanInterval, so they are still read again, only later. A watched
// folder that goes away (deleted, unmounted) is looked for again at the same interval
// and reported whole when it is back.
//
// Threads: one thread calls Wait; Stop may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace os::watch {

// What changed since the last batch, as phone paths.
struct FolderChanges {
  // Folders whose own entries may have changed: files added, removed, renamed or
  // rewritten, sub-folders added or removed.
  std::set<std::string> folders;
  // Folders to read again whole, everything below them included: new folders, folders
  // back after they were gone, folders without a watch, all of them after lost events.
  std::set<std::string> trees;

  bool empty() const { return folders.empty() && trees.empty(); }
  void Merge(const FolderChanges& other);
  // True when anything at or below `phoneFolder` changed.
  bool Within(const std::string& phoneFolder) const;
};

class FolderWatcher {
 public:
  static constexpr std::chrono::seconds kRescanInterval{10};
  // A batch closes once no event has come for kQuiet, or kLongest after its first event.
  static constexpr std::chrono::milliseconds kQuiet{150};
  static constexpr std::chrono::milliseconds kLongest{1000};

  // Watches `phoneFolders` and every folder below them. A folder that does not exist yet
  // is watched once it appears. Folders without a watch are reported every
  // `rescanInterval`.
  explicit FolderWatcher(std::vector<std::string> phoneFolders,
                         std::chrono::milliseconds rescanInterval = kRescanInterval);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Waits for changes (at most `limit`) and returns the batch; an empty batch when
  // nothing changed in time, nothing once Stop has been called.
  std::optional<FolderChanges> Wait(std::chrono::milliseconds limit);
  // Makes the current and every later Wait return nothing.
  void Stop();

  // How many folders have a watch now (for the log and the tests).
  size_t WatchCount() const;

 private:
  // Adds watches to `phoneFolder` and the folders below it; folders that get none are
  // kept in unwatched_.
  void WatchTree(const std::string& phoneFolder);
  void WatchTree(const std::string& phoneFolder, const std::string& hostFolder);
  bool AddWatch(const std::string& phoneFolder);
  bool AddWatch(const std::string& phoneFolder, const std::string& hostFolder);
  bool IsRoot(const std::string& phoneFolder) const;
  // Drops the watches at or below `phoneFolder`.
  void ForgetTree(const std::string& phoneFolder);
  // Reads the pending events into `changes`; false when the descriptor failed.
  bool ReadEvents(FolderChanges& changes);
  // Tries the roots that are gone and the folders without a watch again.
  void Retry(FolderChanges& changes);
  void NoteLimitReached();

  std::vector<std::string> roots_;
  std::chrono::milliseconds rescanInterval_;
  int inotify_ = -1;
  int wake_ = -1;                                  // an eventfd that Stop signals
  std::map<int, std::set<std::string>> folderOf_;  // watch descriptor -> its phone folders
  std::map<std::string, int> watchOf_;             // phone folder -> watch descriptor
  std::set<std::string> unwatched_;                // folders at the limit: reported whole
  bool limitLogged_ = false;
  std::chrono::steady_clock::time_point nextRetry_;
  std::atomic<size_t> watchCount_{0};  // watchOf_'s size, for other threads
};

}  // namespace os::watch
