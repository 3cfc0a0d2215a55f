#include "platform/memory/memory.h"

#include <malloc.h>

namespace platform::memory {

void MapLargeBlocksApart() {
  constexpr int kLargeBlockBytes = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  // Fixing that bound fixes the heap's own trim bound too, at a size that would give
  // pages back and take them again all through a catalogue load; ReturnFreeMemory
  // trims at the ends of loads and bursts instead.
  constexpr int kTrimBytes = 8 * 1024 * 1024;
  mallopt(M_TRIM_THRESHOLD, kTrimBytes);
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace platform::memory
