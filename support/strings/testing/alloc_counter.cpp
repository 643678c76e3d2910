// Under AddressSanitizer its allocator calls a hook for every allocation.
// Without it, this executable's malloc family wraps glibc's and counts.
#include "support/strings/testing/alloc_counter.h"

#include <atomic>
#include <cstddef>

namespace {
// Constant-initialized, so both counters are usable by allocations made before dynamic
// initializers run. Relaxed order is enough, as no other data is published through them.
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> largest{0};

void Count(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const int64_t bytes = static_cast<int64_t>(size);
    int64_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has stored one at least as large.
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}
}  // namespace

int64_t testalloc::AllocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

int64_t testalloc::LargestAllocation() {
    return largest.load(std::memory_order_relaxed);
}

void testalloc::ResetLargestAllocation() {
    largest.store(0, std::memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, size_t size) {
    Count(size);
}
void OnFree(const volatile void*) {}
// The initializer installs the hooks during start-up; allocations made before it runs are not
// counted.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

// The __libc_ names reach glibc's allocator directly, so forwarding does not come back into these
// wrappers.
void* malloc(size_t size) {
    Count(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    Count(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    // Counts as one allocation even when the block is resized in place.
    Count(size);
    return __libc_realloc(p, size);
}

void free(void* p) {
    __libc_free(p);
}
}

#endif
