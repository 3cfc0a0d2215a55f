// The shared media of one run, kept current: the media folders are watched from before
// the first load, and every batch of changes loads again what changed and publishes the
// new providers into the snapshot the server reads, so a listing shows a file added,
// renamed or removed within moments.
//
// Threads: Load and Follow run on the run's thread; the changes are followed on a
// thread of its own; Stop may be called from any thread and waits for that thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "service/SharedMedia.h"
#include "tivo/ProviderSnapshot.h"

class LiveLibrary {
 public:
  // As SharedMedia's.
  LiveLibrary(TervanePrefs& prefs, os::fs::FileSystem& files, library::MusicLibrary& musicLibrary,
              RenderSlots& renderSlots, library::cache::RenderCache* renderCache = nullptr)
      : prefs_(prefs),
        files_(files),
        musicLibrary_(musicLibrary),
        renderSlots_(renderSlots),
        renderCache_(renderCache) {}
  ~LiveLibrary() { Stop(); }
  LiveLibrary(const LiveLibrary&) = delete;
  LiveLibrary& operator=(const LiveLibrary&) = delete;

  // Starts watching the media folders, then loads every catalogue with the settings of
  // now. Ends a previous run's following first.
  std::shared_ptr<const ContentProviders> Load();
  // From now until Stop, every change is loaded and published into `served`, on the
  // following thread; `served` outlives the following.
  void Follow(ProviderSnapshot& served);
  // Stops watching and following; the next Load starts afresh.
  void Stop();

  // How much the last load shares; zeros before the first.
  SharedMedia::Counts GetCounts() const;
  // True while a load or a reload runs. Any thread.
  bool IsLoading() const { return *loading_; }
  // How far the music library's scan under way is. Any thread.
  library::ScanProgress MusicScanProgress() const { return musicLibrary_.Progress(); }

 private:
  TervanePrefs& prefs_;
  os::fs::FileSystem& files_;
  library::MusicLibrary& musicLibrary_;
  RenderSlots& renderSlots_;
  library::cache::RenderCache* renderCache_;
  mutable std::mutex mutex_;  // guards the three below, not the following thread's work
  std::shared_ptr<os::watch::FolderWatcher> watcher_;
  std::shared_ptr<SharedMedia> media_;
  std::jthread follower_;
  // True while a load runs; shared with the following thread.
  const std::shared_ptr<std::atomic<bool>> loading_ = std::make_shared<std::atomic<bool>>(false);
};
