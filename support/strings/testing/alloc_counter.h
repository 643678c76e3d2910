#pragma once
// Counts the heap allocations (malloc, realloc, calloc, operator new) made
// in the test process, to show which operations allocate.

#include <cstdint>

namespace testalloc {

int64_t AllocationCount();

// Allocations made between construction and Count().
class AllocationScope {
public:
    AllocationScope() : start_(AllocationCount()) {}
    int64_t Count() const { return AllocationCount() - start_; }

private:
    int64_t start_;
};

}  // namespace testalloc
