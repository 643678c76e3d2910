/*
 * Checks UTF-8 in one forward pass that can pause inside a character and go on in the next call.
 * Between characters, fast loops skip ASCII and complete three-byte characters, and whatever they
 * can't settle falls to a byte-by-byte path. That path keeps the number of bytes still due in
 * `remaining` and the range of the next one in `next`, which is all that survives between calls. A
 * caller checking separate texts with one object must call Reset after a kPartial result.
 */
#include "charset/charset_valid.h"

#include <cstdint>
#include <cstring>

CharSetValid::~CharSetValid() = default;

// With no bytes to check, the answer depends on the state alone: kValid between characters,
// kPartial inside one.
int CharSetUTF8Valid::Check(const char* bytes, size_t length, const char** position) {
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = begin + length;
    const unsigned char* p = begin;
    // Start of the character in progress; `begin` when it began earlier.
    const unsigned char* start = begin;
    while (p < end) {
        if (remaining == 0) {
            // Whole words of ASCII at a time.
            while (end - p >= 8) {
                uint64_t w;
                // memcpy allows a load from any address; the mask tests the top bit of all eight
                // bytes, so byte order doesn't matter.
                std::memcpy(&w, p, 8);
                if (w & 0x8080808080808080ull) {
                    break;
                }
                p += 8;
            }
            if (p == end) {
                break;
            }
            // Runs of well-formed three-byte characters.
            while (end - p >= 3 && (*p & 0xF0) == 0xE0) {
                const unsigned b0 = p[0];
                const unsigned b1 = p[1];
                // E0 80-9F would be an overlong form, and ED A0-BF a surrogate: ED A0 80 would
                // spell U+D800.
                const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
                const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
                if (b1 < lo || b1 > hi || (p[2] & 0xC0) != 0x80) {
                    // p still points at the lead byte, so the code below decides between invalid
                    // and cut off.
                    break;
                }
                p += 3;
            }
            if (p == end) {
                break;
            }
            const unsigned b = *p;
            start = p++;
            if (b < 0x80) {
                continue;
            }
            // Whole two- and three-byte characters in straight lines.
            if (b >= 0xC2 && b < 0xE0 && p < end && (*p & 0xC0) == 0x80) {
                ++p;
                continue;
            }
            if (b >= 0xE0 && b < 0xF0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                // p is already past the lead byte, so p[0] is the second byte and p[1] the third.
                const unsigned b1 = p[0];
                const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
                const unsigned hi = b == 0xED ? 0x9F : 0xBF;
                if (b1 >= lo && b1 <= hi) {
                    p += 2;
                    continue;
                }
            }
            if (b < 0xC2 || b > 0xF4) {
                *position = reinterpret_cast<const char*>(start);
                return kInvalid;
            }
            // Records what must follow and loops, so the same code below checks these bytes
            // whether they come now or in a later call. E2 82 at the end leaves `remaining` at 1
            // and gives kPartial.
            if (b < 0xE0) {
                remaining = 1;
                next = kAnyTrail;
            } else if (b < 0xF0) {
                remaining = 2;
                next = b == 0xE0 ? kAfterE0 : b == 0xED ? kAfterED : kAnyTrail;
            } else {
                remaining = 3;
                // F0 80-8F would be overlong, and F4 90 and above would pass U+10FFFF.
                next = b == 0xF0 ? kAfterF0 : b == 0xF4 ? kAfterF4 : kAnyTrail;
            }
            continue;
        }
        const unsigned b = *p;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        switch (next) {
            case kAfterE0:
                lo = 0xA0;
                break;
            case kAfterED:
                hi = 0x9F;
                break;
            case kAfterF0:
                lo = 0x90;
                break;
            case kAfterF4:
                hi = 0x8F;
                break;
            default:
                break;
        }
        if (b < lo || b > hi) {
            Reset();
            *position = reinterpret_cast<const char*>(start);
            return kInvalid;
        }
        ++p;
        --remaining;
        // Only the byte right after the lead has a narrowed range.
        next = kAnyTrail;
    }
    if (remaining != 0) {
        *position = reinterpret_cast<const char*>(start);
        return kPartial;
    }
    *position = reinterpret_cast<const char*>(end);
    return kValid;
}
