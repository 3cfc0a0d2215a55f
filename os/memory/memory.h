// The process's heap as the system sees it.
#pragma once

namespace os::memory {

// Has every large block (a decoded picture, a reply buffer) mapped on its own, so that
// freeing it gives it back to the system at once. By default the allocator raises that
// bound as large blocks are freed, and keeps them in the heap from then on: a burst of
// photo renders would stay resident for the rest of the run. Call before threads start.
void MapLargeBlocksApart();

// Has the threads share as many heaps as there are cores. By default a thread that
// allocates while others do gets a heap of its own, up to 8 per core, and a trim gives
// back only the free pages inside each: the free end of every thread's heap (the
// scratch of a walk, a tag reader's buffers) stays resident for the rest of the run.
// Call before threads start.
void ShareHeapsAmongThreads();

// Gives the heap's free pages back to the system. A catalogue load frees as much as
// it keeps, and the allocator would otherwise hold on to it for the life of the run.
void ReturnFreeMemory();

// ReturnFreeMemory on a thread of its own, once these calls have stopped for a moment:
// a burst of calls ends in one trim, and no caller waits for it.
void ReturnFreeMemoryWhenQuiet();

}  // namespace os::memory
