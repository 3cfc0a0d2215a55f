// The shuffles drawn lately, kept from one request to the next: a TiVo paging through a
// shuffled list asks page after page with the same seed, and each page then draws only its
// own entries instead of the whole shuffle up to it again. A shuffle of n view positions
// depends on n, the seed and the RandomStart positions only, so it serves any listing with
// those. The two most recently used are kept.
//
// Threads: any; a shuffle is lent to one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "music/ShuffledPositions.h"

class ShuffleCache {
 public:
  static constexpr size_t kMostShuffles = 2;

  // A shuffle lent until the lease goes; another request for it waits until then.
  struct Lease {
    std::shared_ptr<ShuffledPositions> shuffle;
    std::shared_ptr<std::mutex> mutex;  // outlives `lock`, even once the shuffle is no longer kept
    std::unique_lock<std::mutex> lock;
  };
  Lease Lend(size_t n, int32_t seed, const std::vector<size_t>& starts);

 private:
  struct Kept {
    size_t n;
    int32_t seed;
    std::vector<size_t> starts;
    std::shared_ptr<ShuffledPositions> shuffle;
    std::shared_ptr<std::mutex> lent;
  };
  std::mutex mutex_;      // guards kept_
  std::list<Kept> kept_;  // the most recently used first
};
