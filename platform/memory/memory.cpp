#include "platform/memory/memory.h"

#include <malloc.h>

namespace platform::memory {

void MapLargeBlocksApart() {
  constexpr int kLargeBlockBytes = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace platform::memory
