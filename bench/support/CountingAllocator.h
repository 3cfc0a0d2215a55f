// Counts the bytes of every live allocation made with operator new, and the highest
// count since the last reset, so a benchmark can say what a step kept or needed at most.
#pragma once

namespace bench {

long long LiveBytes();
// The highest live count since the last ResetPeak (or the start).
long long PeakBytes();
// Starts a new peak at the live count of now.
void ResetPeak();

}  // namespace bench
