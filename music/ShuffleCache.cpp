/*
 * Lends a kept or newly made shuffle and moves it to the front, so that the least recently used
 * one drops out first.
 */
#include "music/ShuffleCache.h"

ShuffleCache::Lease ShuffleCache::Lend(size_t n, int32_t seed, const std::vector<size_t>& starts) {
  std::shared_ptr<ShuffledPositions> shuffle;
  std::shared_ptr<std::mutex> lent;
  {
    std::lock_guard lock(mutex_);
    auto found = kept_.begin();
    while (found != kept_.end() && (found->n != n || found->seed != seed || found->starts != starts)) ++found;
    if (found == kept_.end()) {
      kept_.push_front(
          {n, seed, starts, std::make_shared<ShuffledPositions>(n, seed, starts), std::make_shared<std::mutex>()});
      if (kept_.size() > kMostShuffles) kept_.pop_back();
    } else {
      kept_.splice(kept_.begin(), kept_, found);
    }
    shuffle = kept_.front().shuffle;
    lent = kept_.front().lent;
  }
  // Taken after `mutex_` is released, so that waiting for a shuffle on loan does not hold up
  // requests for others.
  std::unique_lock lock(*lent);
  return {std::move(shuffle), std::move(lent), std::move(lock)};
}
