#include "os/memory/memory.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace os::memory {
namespace {

using Clock = std::chrono::steady_clock;

// How long asks must stop coming before the heap is trimmed: the requests of a
// thumbnail grid come closer together than this, a slideshow's further apart.
constexpr auto kQuiet = std::chrono::milliseconds(200);

// Trims the heap on a thread of its own, once asks have stopped coming for kQuiet.
class QuietTrimmer {
 public:
  void Ask() {
    std::lock_guard lock(mutex_);
    due_ = Clock::now() + kQuiet;
    if (!thread_.joinable()) thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
    wake_.notify_one();
  }

 private:
  void Run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return due_.has_value(); })) {
      // An ask while waiting moves the time on.
      while (due_ && Clock::now() < *due_) {
        wake_.wait_until(lock, stop, *due_, [] { return false; });
        if (stop.stop_requested()) return;
      }
      due_.reset();
      lock.unlock();
      ReturnFreeMemory();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<Clock::time_point> due_;
  std::jthread thread_;  // declared last: stopped and joined before the rest goes
};

}  // namespace

void MapLargeBlocksApart() {
  constexpr int kLargeBlockBytes = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);  // NOLINT(concurrency-mt-unsafe): before threads start
  // Fixing that bound fixes the heap's own trim bound too, at a size that would give
  // pages back and take them again all through a catalogue load; ReturnFreeMemory
  // trims at the ends of loads and bursts instead.
  constexpr int kTrimBytes = 8 * 1024 * 1024;
  mallopt(M_TRIM_THRESHOLD, kTrimBytes);  // NOLINT(concurrency-mt-unsafe): before threads start
}

void ShareHeapsAmongThreads() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  mallopt(M_ARENA_MAX, cores);  // NOLINT(concurrency-mt-unsafe): before threads start
}

void ReturnFreeMemory() { malloc_trim(0); }

void ReturnFreeMemoryWhenQuiet() {
  static QuietTrimmer trimmer;
  trimmer.Ask();
}

}  // namespace os::memory
