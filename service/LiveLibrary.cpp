#include "service/LiveLibrary.h"

#include "platform/log/log.h"
#include "platform/memory/memory.h"

using platform::Level;
using platform::Log;

std::shared_ptr<const ContentProviders> LiveLibrary::Load() {
  Stop();
  // Watched first, so a change made while the catalogues load is not missed.
  auto watcher = std::make_shared<platform::watch::FolderWatcher>(SharedMedia::Folders());
  auto media = std::make_shared<SharedMedia>(prefs_, renderSlots_, renderCache_);
  {
    std::lock_guard lock(mutex_);
    watcher_ = watcher;
    media_ = media;
  }
  *loading_ = true;
  std::shared_ptr<const ContentProviders> providers = media->Load();
  *loading_ = false;
  platform::memory::ReturnFreeMemory();
  SharedMedia::Counts counts = media->GetCounts();
  Log(Level::Info, "Sharing %zu photos and %zu tracks", counts.photos, counts.tracks);
  return providers;
}

void LiveLibrary::Follow(Publisher publish) {
  std::lock_guard lock(mutex_);
  if (!watcher_ || follower_.joinable()) return;
  follower_ = std::jthread([watcher = watcher_, media = media_, loading = loading_, publish = std::move(publish)] {
    while (std::optional<platform::watch::FolderChanges> changes = watcher->Wait(std::chrono::seconds(60))) {
      if (changes->empty()) continue;
      Log(Level::Debug, "Shared folders changed: %zu folders, %zu trees", changes->folders.size(),
          changes->trees.size());
      *loading = true;
      publish(media->Reload(*changes));
      *loading = false;
      platform::memory::ReturnFreeMemory();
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
