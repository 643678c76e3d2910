#pragma once
// Small pieces the converter loops share.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charset/charset_cvt.h"
#include "charset/utf8_codec.h"

namespace cvtloop {

using Byte = unsigned char;

// Where a loop stands: the cursors and the line and column counts.
struct LoopState {
    const Byte* s;
    const Byte* se;
    Byte* o;
    const Byte* oe;
    int64_t line;
    int64_t column;
};

inline const Byte* Bytes(const char* p) {
    return reinterpret_cast<const Byte*>(p);
}
inline Byte* Bytes(char* p) {
    return reinterpret_cast<Byte*>(p);
}

// Copies the run of bytes below `limit` at s, as far as the output has room,
// counting each as one character. Returns its length.
inline size_t CopyRun(const Byte* s, const Byte* se, Byte* o, const Byte* oe, unsigned limit,
                      int64_t* line, int64_t* column) {
    const size_t have = static_cast<size_t>(se - s);
    const size_t room = static_cast<size_t>(oe - o);
    const size_t n = utf8::RunBelow(s, have < room ? have : room, limit);
    std::memcpy(o, s, n);
    utf8::CountRun(s, n, line, column);
    return n;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const Byte* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Whether the 8 bytes at s are all below limit.
inline bool WordBelow(const Byte* s, unsigned limit) {
    if (limit == 0x80 || limit == 0x7F) {
        return utf8::WordBelowLimit(Load8(s), limit);
    }
    for (int i = 0; i < 8; ++i) {
        if (s[i] >= limit) {
            return false;
        }
    }
    return true;
}

// Whether a conversion step failed; that is rare, and telling the compiler so
// keeps the paths of the characters straight.
inline bool Failed(int error) {
    return __builtin_expect(error != CharSetCvt::NONE, 0);
}

// Reads the UTF-8 character at s (s < se). Returns NONE, NOMAPPING for a
// malformed one, PARTIALCHAR for one the input cuts off.
inline int DecodeChar(const Byte* s, const Byte* se, uint32_t* v, int* length) {
    const int status = utf8::Decode(s, se, v, length);
    if (status == utf8::kOk) {
        return CharSetCvt::NONE;
    }
    return status == utf8::kBad ? CharSetCvt::NOMAPPING : CharSetCvt::PARTIALCHAR;
}

// As DecodeChar; a character beyond the Basic Multilingual Plane is
// NOMAPPING too.
inline int DecodeBmpChar(const Byte* s, const Byte* se, uint32_t* v, int* length) {
    return *s >= 0xF0 ? CharSetCvt::NOMAPPING : DecodeChar(s, se, v, length);
}

// Counts one character.
inline void Count(uint32_t code, int64_t* line, int64_t* column) {
    if (code == '\n') {
        ++*line;
        *column = 0;
    } else {
        ++*column;
    }
}

// Whether a direct index maps the printable ASCII codes 21-7E to themselves.
inline bool MapsAsciiToItself(const uint16_t* index) {
    for (unsigned c = 0x21; c < 0x7F; ++c) {
        if (index[c] != c) {
            return false;
        }
    }
    return true;
}

}  // namespace cvtloop
