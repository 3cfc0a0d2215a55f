/*
 * Remembers the walks of recently used files in a list guarded by one mutex, latest used first.
 * Find returns a walk only while the file's size and modification time match, and moves it to the
 * front, where Keep also adds new ones.
 */
#include "music/Mp3Walks.h"

std::shared_ptr<const Mp3Walk> Mp3Walks::Find(const std::string& path, uint64_t size, int64_t modifiedNs) {
  std::lock_guard lock(mutex_);
  for (auto known = known_.begin(); known != known_.end(); ++known) {
    if (known->path != path) continue;
    if (known->size != size || known->modifiedNs != modifiedNs) {
      known_.erase(known);  // the file changed: its walk is of another
      return nullptr;
    }
    known_.splice(known_.begin(), known_, known);
    return known_.front().walk;
  }
  return nullptr;
}

void Mp3Walks::Keep(const std::string& path, uint64_t size, int64_t modifiedNs, std::shared_ptr<const Mp3Walk> walk) {
  std::lock_guard lock(mutex_);
  // Leaves one entry per path at most, so Find can stop at the first match.
  known_.remove_if([&](const Known& known) { return known.path == path; });
  known_.push_front({path, size, modifiedNs, std::move(walk)});
  if (known_.size() > kMostWalks) known_.pop_back();
}
