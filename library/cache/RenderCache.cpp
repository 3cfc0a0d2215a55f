#include "library/cache/RenderCache.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "os/device/sha1.h"
#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library::cache {
namespace {

constexpr std::string_view kSuffix = ".jpg";
// What a file being written carries in its name (os::fs::WriteFileAtomically), and how old
// one must be to count as left behind.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::chrono::minutes kAbandoned{1};

}  // namespace

RenderCache::RenderCache(std::string phoneFolder, uint64_t maxBytes, os::fs::FileSystem& files)
    : phoneFolder_(std::move(phoneFolder)), files_(files), maxBytes_(maxBytes) {}

std::string RenderCache::PathOf(std::string_view key) const {
  return phoneFolder_ + "/" + os::Sha1Hex(key) + std::string(kSuffix);
}

std::optional<std::string> RenderCache::Find(std::string_view key) {
  const std::string path = PathOf(key);
  std::optional<std::string> bytes = files_.ReadFile(path, maxBytes_);
  if (!bytes || bytes->empty()) return std::nullopt;
  // Used now: the time the least recently used are told by.
  files_.Touch(path);
  return bytes;
}

void RenderCache::Store(std::string_view key, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const std::string path = PathOf(key);
  std::optional<os::fs::FileInfo> replaced = files_.Stat(path);
  if (!files_.MakeDirectories(phoneFolder_, 0700) || !files_.WriteFileAtomically(path, bytes, 0600)) {
    if (!failureLogged_) Log(Level::Error, "Render cache: cannot store in %s", phoneFolder_.c_str());
    failureLogged_ = true;
    return;
  }
  if (bytes_) *bytes_ = *bytes_ - std::min(replaced ? replaced->size : 0, *bytes_) + bytes.size();
  if (!bytes_ || *bytes_ > maxBytes_) Trim();
}

void RenderCache::Trim() {
  struct Entry {
    std::string path;
    uint64_t size;
    int64_t usedNs;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  const int64_t nowNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::vector<os::fs::DirectoryEntry> listing =
      files_.ListDirectory(phoneFolder_).value_or(std::vector<os::fs::DirectoryEntry>());
  for (const os::fs::DirectoryEntry& item : listing) {
    const std::string path = phoneFolder_ + "/" + item.name;
    std::optional<os::fs::FileInfo> info = files_.Stat(path);
    if (!info || !info->isRegularFile) continue;
    if (item.name.find(kTemporaryMark) != std::string::npos) {
      // A render whose writing never finished (the process ended in it); one still being
      // written by another process is younger than this.
      if (nowNs - info->modifiedNs > std::chrono::nanoseconds(kAbandoned).count()) files_.RemoveFile(path);
      continue;
    }
    if (!item.name.ends_with(kSuffix)) continue;
    entries.push_back({path, info->size, info->modifiedNs});
    total += info->size;
  }
  if (total > maxBytes_) {
    // Down to nine tenths, so that the next few stores do not each trim again.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.usedNs < b.usedNs; });
    for (const Entry& entry : entries) {
      if (total <= maxBytes_ / 10 * 9) break;
      if (files_.RemoveFile(entry.path)) total -= entry.size;
    }
  }
  bytes_ = total;
}

uint64_t RenderCache::Bytes() {
  std::lock_guard lock(mutex_);
  if (!bytes_) Trim();
  return bytes_.value_or(0);
}

}  // namespace library::cache
