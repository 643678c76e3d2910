#pragma once
// The unit hash: h = h * 293 + byte over the bytes a reader counts, in
// wrapping 32-bit arithmetic with the bytes taken unsigned.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kUnitHashFactor = 293;

inline uint32_t UnitHashStep(uint32_t h, unsigned char byte) {
    return h * kUnitHashFactor + byte;
}

// The same over a range, four bytes a step: the products of one step do not
// wait for each other, only the sum waits for the step before.
inline uint32_t UnitHashBytes(uint32_t h, const unsigned char* p, size_t n) {
    constexpr uint32_t f1 = kUnitHashFactor;
    constexpr uint32_t f2 = f1 * f1;
    constexpr uint32_t f3 = f2 * f1;
    constexpr uint32_t f4 = f3 * f1;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        h = h * f4 + p[i] * f3 + p[i + 1] * f2 + p[i + 2] * f1 + p[i + 3];
    }
    for (; i < n; ++i) {
        h = h * f1 + p[i];
    }
    return h;
}
