// The process's heap as the system sees it.
#pragma once

namespace platform::memory {

// Gives the heap's free pages back to the system. A catalogue load frees as much as
// it keeps, and the allocator would otherwise hold on to it for the life of the run.
void ReturnFreeMemory();

}  // namespace platform::memory
