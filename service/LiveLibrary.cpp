#include "service/LiveLibrary.h"

#include <future>
#include <system_error>

#include "os/log/log.h"
#include "os/memory/memory.h"

using os::Level;
using os::Log;

std::shared_ptr<const ContentProviders> LiveLibrary::Load() {
  Stop();
  auto media = std::make_shared<SharedMedia>(prefs_, files_, musicLibrary_, renderSlots_, renderCache_);
  {
    std::lock_guard lock(mutex_);
    media_ = media;
  }
  *loading_ = true;
  // The folders are watched before they are read, so a change made while the catalogues
  // load is not missed. The music tracks an earlier run left are read from the library's
  // cache, not its folders, so they load while the watches are set; the follower checks
  // them against the files.
  auto watch = [] { return std::make_shared<os::watch::FolderWatcher>(SharedMedia::Folders()); };
  std::future<std::shared_ptr<os::watch::FolderWatcher>> watching;
  try {
    watching = std::async(std::launch::async, watch);
  } catch (const std::system_error&) {
    watching = std::async(std::launch::deferred, watch);  // set up here, after the cache
  }
  media->LoadCachedMusic();
  std::shared_ptr<os::watch::FolderWatcher> watcher = watching.get();
  {
    std::lock_guard lock(mutex_);
    watcher_ = watcher;
  }
  std::shared_ptr<const ContentProviders> providers = media->Load();
  *loading_ = false;
  os::memory::ReturnFreeMemory();
  SharedMedia::Counts counts = media->GetCounts();
  Log(Level::Info, "Sharing %zu photos and %zu tracks", counts.photos, counts.tracks);
  return providers;
}

void LiveLibrary::Follow(ProviderSnapshot& served) {
  std::lock_guard lock(mutex_);
  if (!watcher_ || follower_.joinable()) return;
  follower_ = std::jthread([watcher = watcher_, media = media_, loading = loading_, &served] {
    // A music library served as the last run left it is checked against its files, now
    // that they are watched: what changed while the program was stopped is found, and
    // every change from now on is seen by the watcher.
    std::shared_ptr<const ContentProviders> checked = media->CheckMusicLibrary();
    const bool changedMeanwhile = checked != nullptr;
    if (changedMeanwhile) served.Publish(std::move(checked));
    os::memory::ReturnFreeMemory();
    if (changedMeanwhile) {
      SharedMedia::Counts counts = media->GetCounts();
      Log(Level::Info, "Shared folders changed: sharing %zu photos and %zu tracks", counts.photos, counts.tracks);
    }
    while (std::optional<os::watch::FolderChanges> changes = watcher->Wait(std::chrono::seconds(60))) {
      if (changes->empty()) continue;
      Log(Level::Debug, "Shared folders changed: %zu folders, %zu trees", changes->folders.size(),
          changes->trees.size());
      *loading = true;
      served.Publish(media->Reload(*changes));
      *loading = false;
      os::memory::ReturnFreeMemory();
      // Said once the new listings are served.
      SharedMedia::Counts counts = media->GetCounts();
      Log(Level::Info, "Shared folders changed: sharing %zu photos and %zu tracks", counts.photos, counts.tracks);
    }
  });
}

void LiveLibrary::Stop() {
  std::jthread follower;
  {
    std::lock_guard lock(mutex_);
    if (watcher_) watcher_->Stop();
    watcher_.reset();
    follower = std::move(follower_);
  }
  // Joined outside the lock: the follower may be publishing.
  if (follower.joinable()) follower.join();
}

SharedMedia::Counts LiveLibrary::GetCounts() const {
  std::lock_guard lock(mutex_);
  return media_ ? media_->GetCounts() : SharedMedia::Counts();
}
