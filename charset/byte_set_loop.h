#pragma once
// The conversion loop of the byte sets (ISO 8859-1, the single-byte code
// pages, EUC-JP, Shift-JIS and the double-byte code pages): one copy, run in
// both directions. Bytes below a limit stand for themselves on both sides and
// are copied, by the word where they come in runs; what differs between the
// sets comes in as functors, which are inlined, so the loop stays as tight as
// a hand-written one.

#include <cstddef>
#include <cstdint>

#include "charset/charset_cvt.h"
#include "charset/cvt_loop.h"
#include "charset/utf8_codec.h"

namespace cvtloop {

// For the sets without a quick way: converts nothing.
struct NoFastPath {
    bool operator()(LoopState&) const { return false; }
};

// Reads a UTF-8 character of the Basic Multilingual Plane (DecodeBmpChar).
struct ReadBmpChar {
    int operator()(const Byte* s, const Byte* se, uint32_t* v, int* length) const {
        return DecodeBmpChar(s, se, v, length);
    }
};

// Where the loop tests for a run of bytes below its limit: at every character
// (for text in which a test of the byte alone would branch at random), or
// only at a byte below the limit (text mostly of other bytes pays nothing).
enum class RunTest { kEveryChar, kLowByte };

// The loop. At each character: a run of bytes below `runLimit` is copied;
// `fast(st)` may convert a stretch of text the quick way and tells whether it
// did; a lone byte below `runLimit` is copied; `step(st)` converts any other
// character and returns NONE, or the error at which the loop stops (st stays
// at that character). Returns the error.
template <class Fast, class Step>
inline int RunByteSetLoop(LoopState& st, unsigned runLimit, RunTest runTest, Fast fast, Step step) {
    LoopState c = st;  // a local copy: byte stores may alias st, never c
    int error = CharSetCvt::NONE;
    while (c.s < c.se) {
        if ((runTest == RunTest::kEveryChar || *c.s < runLimit) && c.se - c.s >= 8 &&
            c.oe - c.o >= 8 && WordBelow(c.s, runLimit)) {
            const size_t n = CopyRun(c.s, c.se, c.o, c.oe, runLimit, &c.line, &c.column);
            c.s += n;
            c.o += n;
            continue;
        }
        if (fast(c)) {
            continue;
        }
        if (*c.s < runLimit) {
            if (c.o == c.oe) {
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            *c.o++ = *c.s;
            Count(*c.s++, &c.line, &c.column);
            continue;
        }
        error = step(c);
        if (Failed(error)) {
            break;
        }
    }
    st = c;
    return error;
}

// UTF-8 to a byte set. `read(s, se, &v, &length)` reads the character at s
// and returns NONE or the error (as DecodeChar); `map(v, bytes)` writes its
// code in the set (at most 3 bytes) and returns their count, 0 when the set
// has none.
template <class Fast, class Read, class Map>
inline int EncodeFromUtf8(LoopState& st, unsigned runLimit, RunTest runTest, Fast fast, Read read,
                          Map map) {
    return RunByteSetLoop(st, runLimit, runTest, fast, [read, map](LoopState& c) {
        uint32_t v;
        int length;
        const int error = read(c.s, c.se, &v, &length);
        if (Failed(error)) {
            return error;
        }
        Byte bytes[3];
        const int count = map(v, bytes);
        if (__builtin_expect(count == 0, 0)) {
            return static_cast<int>(CharSetCvt::NOMAPPING);
        }
        if (__builtin_expect(c.oe - c.o < count, 0)) {
            return static_cast<int>(CharSetCvt::PARTIALCHAR);
        }
        for (int i = 0; i < count; ++i) {
            c.o[i] = bytes[i];
        }
        c.o += count;
        c.s += length;
        Count(v, &c.line, &c.column);
        return static_cast<int>(CharSetCvt::NONE);
    });
}

// A byte set to UTF-8. `read(s, se, &v, &length)` reads the code at s and
// gives its value: NONE, NOMAPPING for a code without one, PARTIALCHAR for
// one the input cuts off.
template <class Fast, class Read>
inline int DecodeToUtf8(LoopState& st, unsigned runLimit, RunTest runTest, Fast fast, Read read) {
    return RunByteSetLoop(st, runLimit, runTest, fast, [read](LoopState& c) {
        uint32_t v;
        int length;
        const int error = read(c.s, c.se, &v, &length);
        if (Failed(error)) {
            return error;
        }
        if (__builtin_expect(c.oe - c.o < utf8::EncodedLength(v), 0)) {
            return static_cast<int>(CharSetCvt::PARTIALCHAR);
        }
        c.o += utf8::Encode(v, c.o);
        c.s += length;
        Count(v, &c.line, &c.column);
        return static_cast<int>(CharSetCvt::NONE);
    });
}

}  // namespace cvtloop
