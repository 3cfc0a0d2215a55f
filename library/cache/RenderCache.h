// A bounded folder of finished renders (a photo scaled, turned and encoded for one size):
// a TiVo's slideshow and thumbnail grid ask for the same pictures again and again, and a
// repeat is then read instead of decoded and drawn again. Each render is kept under the
// digest of its key, which names everything it was made from (the source file as it is
// now, and every parameter); when the folder passes its size, the renders used least
// recently are dropped. Renders left half-written by a process that ended (older than a
// minute) are removed whenever the folder is counted: at the first store or question of a
// run, and at each trim.
//
// Thread-safe: connection threads look up and store at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/fs/fs.h"

namespace library::cache {

class RenderCache {
 public:
  // Renders below the phone folder `phoneFolder` (made when missing), at most `maxBytes`
  // of them.
  RenderCache(std::string phoneFolder, uint64_t maxBytes, os::fs::FileSystem& files = os::fs::Process());
  RenderCache(const RenderCache&) = delete;
  RenderCache& operator=(const RenderCache&) = delete;

  // The render stored under `key`, marked as used now; nothing when there is none.
  std::optional<std::string> Find(std::string_view key);
  // Stores `bytes` under `key` (written whole, then renamed into place), then drops the
  // least recently used renders while the folder is above its size. Failures are logged
  // once and otherwise ignored: the cache only saves work.
  void Store(std::string_view key, std::string_view bytes);

  // The bytes the folder holds now (counted when first asked, then kept up to date).
  uint64_t Bytes();

 private:
  // The phone path a render of `key` is kept at.
  std::string PathOf(std::string_view key) const;
  // Counts what the folder holds and removes the least recently used renders while it
  // holds more than the bound; removes writes left behind. Under mutex_.
  void Trim();

  const std::string phoneFolder_;
  os::fs::FileSystem& files_;
  const uint64_t maxBytes_;
  std::mutex mutex_;               // guards the fields below
  std::optional<uint64_t> bytes_;  // counted at the first store or question
  bool failureLogged_ = false;
};

}  // namespace library::cache
