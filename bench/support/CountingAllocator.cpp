/*
 * Replaces global forms of operator new and delete, so the allocations made through them are
 * counted in two shared atomics. CountedAllocate raises the live count and then the peak, and
 * CountedFree lowers the live count alone. The peak therefore stays up until ResetPeak.
 */
#include "bench/support/CountingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* CountedAllocate(size_t size) {
  // malloc(0) may return null, which the next check would take for exhausted memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  // The usable size is counted because CountedFree can ask for it again from the pointer alone.
  // fetch_add returns the old count, hence the second addition.
  long long live = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                   static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so with live at 300 the loop ends if another thread has stored
  // 350.
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void CountedFree(void* p) noexcept {
  if (!p) return;
  // The size must be read while the block is still allocated.
  liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace bench {

long long LiveBytes() { return liveBytes.load(); }
long long PeakBytes() { return peakBytes.load(); }
void ResetPeak() { peakBytes.store(liveBytes.load()); }

}  // namespace bench

void* operator new(size_t size) { return CountedAllocate(size); }
void* operator new[](size_t size) { return CountedAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
