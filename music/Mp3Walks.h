// The walks of the MP3s without a table or one bit rate that were sent lately (Mp3Walk), so
// that a TiVo's Seeks in such a song, each a new request, do not walk the whole file again:
// a 20-minute one takes milliseconds to walk, a two-hour mix far longer. Each is known by
// the file's path, size and modification time; the least recently used goes first.
//
// Threads: any; the calls take a lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "music/Mp3Timeline.h"

class Mp3Walks {
 public:
  static constexpr size_t kMostWalks = 32;

  // The walk of the file as it is now; null when it is not known.
  std::shared_ptr<const Mp3Walk> Find(const std::string& path, uint64_t size, int64_t modifiedNs);
  void Keep(const std::string& path, uint64_t size, int64_t modifiedNs, std::shared_ptr<const Mp3Walk> walk);

 private:
  struct Known {
    std::string path;
    uint64_t size;
    int64_t modifiedNs;
    std::shared_ptr<const Mp3Walk> walk;
  };
  std::mutex mutex_;
  std::list<Known> known_;  // the most recently used first
};
