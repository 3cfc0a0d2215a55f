#include "platform/memory/memory.h"

#include <malloc.h>

namespace platform::memory {

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace platform::memory
