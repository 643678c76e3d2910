#pragma once
// Counts the heap allocations (malloc, realloc, calloc, operator new) made
// in the test process, to show which operations allocate, and keeps the
// largest single request, to show how much one allocation may take.

#include <cstdint>

namespace testalloc {

int64_t AllocationCount();

// The largest single request in bytes since the last reset (for calloc,
// count times size; for realloc, the new size).
int64_t LargestAllocation();
void ResetLargestAllocation();

// Allocations made between construction and Count().
class AllocationScope {
public:
    AllocationScope() : start_(AllocationCount()) {}
    int64_t Count() const { return AllocationCount() - start_; }

private:
    int64_t start_;
};

}  // namespace testalloc
