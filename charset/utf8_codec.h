#pragma once
// Inline pieces shared by the converters: checked UTF-8 decoding, UTF-8
// encoding, ASCII runs and line counting over runs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utf8 {

enum DecodeStatus { kOk = 0, kBad = 1, kCut = 2 };

// Decodes the character at p (p < end) following the well-formed byte
// sequences of the Unicode Standard. kOk: *value and *length (1-4) are set.
// kBad: not well-formed; *length is the number of bytes of its well-formed
// prefix, at least 1 (what a lenient reader skips). kCut: a well-formed
// prefix that `end` cuts off; *length is its size.
inline int Decode(const unsigned char* p, const unsigned char* end, uint32_t* value, int* length) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        *value = b0;
        *length = 1;
        return kOk;
    }
    // The common well-formed two- and three-byte forms in straight lines;
    // everything else (and every error) takes the general path below.
    if (end - p >= 3 && b0 >= 0xE0 && b0 < 0xF0) {
        const unsigned b1 = p[1];
        const unsigned b2 = p[2];
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            const uint32_t v = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                *value = v;
                *length = 3;
                return kOk;
            }
        }
    } else if (end - p >= 2 && b0 >= 0xC2 && b0 < 0xE0 && (p[1] & 0xC0) == 0x80) {
        *value = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
        *length = 2;
        return kOk;
    }
    int need;
    uint32_t v;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (b0 < 0xC2) {
        *length = 1;
        return kBad;
    } else if (b0 < 0xE0) {
        need = 1;
        v = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 2;
        v = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;  // shorter forms are overlong
        } else if (b0 == 0xED) {
            hi = 0x9F;  // ED A0-BF are surrogates
        }
    } else if (b0 < 0xF5) {
        need = 3;
        v = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;  // above U+10FFFF
        }
    } else {
        *length = 1;
        return kBad;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end) {
            *length = i;
            return kCut;
        }
        const unsigned b = p[i];
        if (b < lo || b > hi) {
            *length = i;
            return kBad;
        }
        lo = 0x80;
        hi = 0xBF;
        v = (v << 6) | (b & 0x3F);
    }
    *value = v;
    *length = need + 1;
    return kOk;
}

// A well-formed three-byte character at p (three bytes readable): its
// value, else 0.
inline uint32_t ThreeByteValue(const unsigned char* p) {
    const uint32_t b0 = p[0];
    const uint32_t b1 = p[1];
    const uint32_t b2 = p[2];
    if ((b0 & 0xF0) != 0xE0 || ((b1 & 0xC0) ^ 0x80) != 0 || ((b2 & 0xC0) ^ 0x80) != 0) {
        return 0;
    }
    const uint32_t v = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    return v >= 0x800 && (v - 0xD800) >= 0x800 ? v : 0;
}

// Writes a value below U+10000 as UTF-8 with the length chosen by selects;
// always stores three bytes (out must have room for them). Returns the
// length.
inline int EncodeBmp(uint32_t v, unsigned char* out) {
    const uint32_t one = v < 0x80;
    const uint32_t two = (v - 0x80) < 0x780;
    const uint32_t three = v >= 0x800;
    const uint32_t m1 = 0u - one;
    const uint32_t m2 = 0u - two;
    const uint32_t m3 = 0u - three;
    out[0] =
        static_cast<unsigned char>((v & m1) | ((0xC0 | (v >> 6)) & m2) | ((0xE0 | (v >> 12)) & m3));
    out[1] = static_cast<unsigned char>(0x80 | (((v & m2) | ((v >> 6) & m3)) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return static_cast<int>(one + 2 * two + 3 * three);
}

// The bytes the character at p takes when well-formed, else the size of its
// well-formed prefix (at least 1); never past end.
inline int SkipLength(const unsigned char* p, const unsigned char* end) {
    uint32_t v;
    int n;
    Decode(p, end, &v, &n);
    return n;
}

inline int EncodedLength(uint32_t v) {
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

// Writes v (at most U+10FFFF) and returns the number of bytes (1-4).
inline int Encode(uint32_t v, unsigned char* out) {
    if (v < 0x80) {
        out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    if (v < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (v >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (v >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return 4;
}

// Whether the 8 bytes of w are all below limit, for the limits 0x80 (ASCII)
// and 0x7F (ASCII without DEL); false for other limits.
inline bool WordBelowLimit(uint64_t w, unsigned limit) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    if (limit == 0x80) {
        return (w & kHigh) == 0;
    }
    if (limit == 0x7F) {
        const uint64_t del = w ^ (kOnes * 0x7F);  // a zero byte where w holds DEL
        return (w & kHigh) == 0 && ((del - kOnes) & ~del & kHigh) == 0;
    }
    return false;
}

// The number of leading bytes below `limit` among the n at p.
inline size_t RunBelow(const unsigned char* p, size_t n, unsigned limit) {
    size_t i = 0;
    if (limit == 0x80 || limit == 0x7F) {
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!WordBelowLimit(w, limit)) {
                break;
            }
        }
    }
    while (i < n && p[i] < limit) {
        ++i;
    }
    return i;
}

// The number of bytes equal to c among the n at p.
inline size_t CountByte(const unsigned char* p, size_t n, unsigned char c) {
    size_t total = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Byte lanes count up to 255 matches before they are summed.
        size_t blocks = (n - i) / 16;
        blocks = blocks < 255 ? blocks : 255;
        __m128i acc = zero;
        for (size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, needle));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        total += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < n; ++i) {
        total += p[i] == c;
    }
    return total;
}

// The number of bytes among the n at p that are not UTF-8 continuation
// bytes (80-BF).
inline size_t CountLeadBytes(const unsigned char* p, size_t n) {
    size_t total = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0xBF));  // -65 as a signed byte
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        size_t blocks = (n - i) / 16;
        blocks = blocks < 255 ? blocks : 255;
        __m128i acc = zero;
        for (size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(v, limit));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        total += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < n; ++i) {
        total += (p[i] & 0xC0) != 0x80;
    }
    return total;
}

// Counts a run of n single-byte characters: each adds one to the column, a
// newline starts a new line.
inline void CountRun(const unsigned char* p, size_t n, int64_t* line, int64_t* column) {
    const void* last = n ? memrchr(p, '\n', n) : nullptr;
    if (last == nullptr) {
        *column += static_cast<int64_t>(n);
        return;
    }
    const unsigned char* q = static_cast<const unsigned char*>(last);
    *line += static_cast<int64_t>(CountByte(p, static_cast<size_t>(q - p) + 1, '\n'));
    *column = p + n - q - 1;
}

// Counts UTF-8 text: every byte that is not a continuation byte is a
// character.
inline void CountUtf8(const unsigned char* p, size_t n, int64_t* line, int64_t* column) {
    const void* last = n ? memrchr(p, '\n', n) : nullptr;
    const unsigned char* from = p;
    if (last != nullptr) {
        const unsigned char* q = static_cast<const unsigned char*>(last);
        *line += static_cast<int64_t>(CountByte(p, static_cast<size_t>(q - p) + 1, '\n'));
        *column = 0;
        from = q + 1;
    }
    *column += static_cast<int64_t>(CountLeadBytes(from, static_cast<size_t>(p + n - from)));
}

}  // namespace utf8
