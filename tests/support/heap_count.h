// The heap counted, for the benchmarks' memory figures: a program that links
// skylarcs_heap_count has its operator new and delete replaced by ones that
// keep the live bytes (as malloc_usable_size gives them) and their peak.
#pragma once

namespace skylarcs::testing {

// The heap's live bytes now.
long long HeapLiveBytes();
// The most the heap held since the last ResetHeapPeak.
long long HeapPeakBytes();
// Starts the peak again from the live bytes.
void ResetHeapPeak();

}  // namespace skylarcs::testing
