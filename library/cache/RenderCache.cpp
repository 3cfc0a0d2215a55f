#include "library/cache/RenderCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "os/device/sha1.h"
#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library::cache {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kSuffix = ".jpg";
// What a file being written carries in its name (os::fs::WriteFileAtomically), and how old
// one must be to count as left behind.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::chrono::minutes kAbandoned{1};

}  // namespace

RenderCache::RenderCache(std::string phoneFolder, uint64_t maxBytes)
    : phoneFolder_(std::move(phoneFolder)), maxBytes_(maxBytes) {}

std::string RenderCache::PathOf(std::string_view key) const {
  return phoneFolder_ + "/" + os::Sha1Hex(key) + std::string(kSuffix);
}

std::optional<std::string> RenderCache::Find(std::string_view key) {
  const std::string path = PathOf(key);
  std::optional<std::string> bytes = os::fs::ReadFile(path, maxBytes_);
  if (!bytes || bytes->empty()) return std::nullopt;
  // Used now: the time the least recently used are told by.
  if (std::optional<std::string> host = os::fs::HostPath(path)) utimensat(AT_FDCWD, host->c_str(), nullptr, 0);
  return bytes;
}

void RenderCache::Store(std::string_view key, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const std::string path = PathOf(key);
  std::optional<os::fs::FileInfo> replaced = os::fs::Stat(path);
  std::optional<std::string> folder = os::fs::HostPath(phoneFolder_);
  if (!folder || !os::fs::MakeDirectories(phoneFolder_, 0700) || !os::fs::WriteFileAtomically(path, bytes, 0600)) {
    if (!failureLogged_) Log(Level::Error, "Render cache: cannot store in %s", phoneFolder_.c_str());
    failureLogged_ = true;
    return;
  }
  if (bytes_) *bytes_ = *bytes_ - std::min(replaced ? replaced->size : 0, *bytes_) + bytes.size();
  if (!bytes_ || *bytes_ > maxBytes_) Trim(*folder);
}

void RenderCache::Trim(const std::string& hostFolder) {
  struct Entry {
    stdfs::path path;
    uint64_t size;
    stdfs::file_time_type used;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  std::error_code error;
  const auto now = stdfs::file_time_type::clock::now();
  for (const auto& item : stdfs::directory_iterator(hostFolder, error)) {
    std::error_code itemError;
    if (item.path().filename().string().find(kTemporaryMark) != std::string::npos) {
      // A render whose writing never finished (the process ended in it); one still being
      // written by another process is younger than this.
      if (now - item.last_write_time(itemError) > kAbandoned && !itemError) stdfs::remove(item.path(), itemError);
      continue;
    }
    if (!item.path().filename().string().ends_with(kSuffix)) continue;
    uint64_t size = item.file_size(itemError);
    stdfs::file_time_type used = item.last_write_time(itemError);
    if (itemError) continue;
    entries.push_back({item.path(), size, used});
    total += size;
  }
  if (total > maxBytes_) {
    // Down to nine tenths, so that the next few stores do not each trim again.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
      if (total <= maxBytes_ / 10 * 9) break;
      if (stdfs::remove(entry.path, error)) total -= entry.size;
    }
  }
  bytes_ = total;
}

uint64_t RenderCache::Bytes() {
  std::lock_guard lock(mutex_);
  if (!bytes_) {
    if (std::optional<std::string> folder = os::fs::HostPath(phoneFolder_)) Trim(*folder);
  }
  return bytes_.value_or(0);
}

}  // namespace library::cache
