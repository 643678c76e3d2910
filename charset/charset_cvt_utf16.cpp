// UTF-8 to and from UTF-16 and UTF-32.
#include "charset/char_step.h"
#include "charset/charset_cvt_utf.h"
#include "charset/cvt_loop.h"
#include "charset/utf8_codec.h"

using namespace cvtloop;

namespace {

inline void Put16(Byte* o, uint32_t u, bool little) {
    if (little) {
        o[0] = static_cast<Byte>(u);
        o[1] = static_cast<Byte>(u >> 8);
    } else {
        o[0] = static_cast<Byte>(u >> 8);
        o[1] = static_cast<Byte>(u);
    }
}

inline uint32_t Get16(const Byte* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

inline void Put32(Byte* o, uint32_t u, bool little) {
    if (little) {
        o[0] = static_cast<Byte>(u);
        o[1] = static_cast<Byte>(u >> 8);
        o[2] = static_cast<Byte>(u >> 16);
        o[3] = static_cast<Byte>(u >> 24);
    } else {
        o[0] = static_cast<Byte>(u >> 24);
        o[1] = static_cast<Byte>(u >> 16);
        o[2] = static_cast<Byte>(u >> 8);
        o[3] = static_cast<Byte>(u);
    }
}

inline uint32_t Get32(const Byte* p, bool little) {
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24)
                  : (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

inline bool IsNonCharacterFD(uint32_t u) {
    return u >= 0xFDD0 && u <= 0xFDEF;
}

// A code unit of `Unit` bytes (2 or 4).
template <int Unit>
inline void PutUnit(Byte* o, uint32_t u, bool little) {
    if constexpr (Unit == 2) {
        Put16(o, u, little);
    } else {
        Put32(o, u, little);
    }
}

template <int Unit>
inline uint32_t GetUnit(const Byte* p, bool little) {
    if constexpr (Unit == 2) {
        return Get16(p, little);
    } else {
        return Get32(p, little);
    }
}

// Whether the 8 / Unit code units in w are all ASCII.
template <int Unit>
inline bool AsciiUnits(uint64_t w, bool little) {
    if constexpr (Unit == 2) {
        return (w & (little ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull)) == 0;
    }
    return (w & (little ? 0xFFFFFF80FFFFFF80ull : 0x80FFFFFF80FFFFFFull)) == 0;
}

// Writes the ASCII run of n bytes at s as code units.
template <int Unit>
inline void WidenAscii(const Byte* s, size_t n, Byte* o, bool little) {
    // Two loops, so that each has a constant byte order.
    if (little) {
        for (size_t i = 0; i < n; ++i) {
            PutUnit<Unit>(o + Unit * i, s[i], true);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            PutUnit<Unit>(o + Unit * i, s[i], false);
        }
    }
}

// The character at s whose first unit *u the quick ways pass over: a
// surrogate pair becomes its value in *u; *units is its count of units.
// Returns NONE, NOMAPPING for a lone surrogate, U+FDD0-U+FDEF or a value
// above U+10FFFF, PARTIALCHAR for a pair the input cuts off.
template <int Unit>
inline int ReadOtherChar(const Byte* s, const Byte* se, bool little, uint32_t* u, int* units) {
    *units = 1;
    if constexpr (Unit == 4) {
        return *u > 0x10FFFF || (*u >= 0xD800 && *u <= 0xDFFF) || IsNonCharacterFD(*u)
                   ? CharSetCvt::NOMAPPING
                   : CharSetCvt::NONE;
    }
    if (*u >= 0xD800 && *u <= 0xDFFF) {
        if (*u >= 0xDC00) {
            return CharSetCvt::NOMAPPING;
        }
        if (se - s < 4) {
            return CharSetCvt::PARTIALCHAR;
        }
        const uint32_t low = Get16(s + 2, little);
        if (low < 0xDC00 || low > 0xDFFF) {
            return CharSetCvt::NOMAPPING;
        }
        *u = 0x10000 + ((*u - 0xD800) << 10) + (low - 0xDC00);
        *units = 2;
        return CharSetCvt::NONE;
    }
    return IsNonCharacterFD(*u) ? CharSetCvt::NOMAPPING : CharSetCvt::NONE;
}

const char* ClampedUnit(const char* p, const char* end, size_t unit) {
    const size_t left = static_cast<size_t>(end - p);
    return p + (unit < left ? unit : (left ? left : 0));
}

// The bits that are clear in 8 bytes of UTF-16 when their four units are all
// ASCII, as bytes in memory order (so the test holds on any host).
template <bool Little>
inline uint64_t AsciiUnitsMask() {
    static const Byte kMask[8] = {Little ? 0x80 : 0xFF, Little ? 0xFF : 0x80, Little ? 0x80 : 0xFF,
                                  Little ? 0xFF : 0x80, Little ? 0x80 : 0xFF, Little ? 0xFF : 0x80,
                                  Little ? 0x80 : 0xFF, Little ? 0xFF : 0x80};
    return Load8(kMask);
}

// The index of the first byte in memory order of the word m (not 0) that
// has a bit set.
inline int FirstSetByte(uint64_t m) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_clzll(m) >> 3;
#else
    return __builtin_ctzll(m) >> 3;
#endif
}

// Converts the UTF-8 character at *sp (before se) to UTF-16 and steps past
// it. Returns NOMAPPING for one that is not well-formed, PARTIALCHAR for one
// that the input cuts off or the output has no room for; a character that is
// not ASCII is read before the room is looked at.
template <bool Little>
inline int OneToUtf16(const Byte** sp, const Byte* se, Byte** op, const Byte* oe) {
    const Byte* s = *sp;
    const uint32_t b = *s;
    uint32_t v;
    int length;
    if (b < 0x80) {
        v = b;
        length = 1;
    } else if (b >= 0xC2 && b < 0xE0 && se - s >= 2 && (s[1] & 0xC0) == 0x80) {
        v = ((b & 0x1F) << 6) | (s[1] & 0x3F);
        length = 2;
    } else if (se - s >= 3 && (v = utf8::ThreeByteValue(s)) != 0) {
        length = 3;
    } else {
        const int error = DecodeChar(s, se, &v, &length);
        if (Failed(error)) {
            return error;
        }
    }
    Byte* o = *op;
    if (v < 0x10000) {
        if (oe - o < 2) {
            return CharSetCvt::PARTIALCHAR;
        }
        Put16(o, v, Little);
        *op = o + 2;
    } else {
        if (oe - o < 4) {
            return CharSetCvt::PARTIALCHAR;
        }
        v -= 0x10000;
        Put16(o, 0xD800 | (v >> 10), Little);
        Put16(o + 2, 0xDC00 | (v & 0x3FF), Little);
        *op = o + 4;
    }
    *sp = s + length;
    return CharSetCvt::NONE;
}

// UTF-8 to UTF-16 in one byte order, stopping at the first character that
// OneToUtf16 does not convert. Eight bytes at a time are widened whole; when
// some of them are not ASCII, only the ASCII ones before the first of those
// count, and the characters up to the next ASCII byte follow one by one. The
// output past what was converted may be overwritten. Counts nothing.
template <bool Little>
int Utf8ToUtf16(const Byte** sp, const Byte* se, Byte** op, const Byte* oe) {
    constexpr int lo = Little ? 0 : 1;
    const Byte* s = *sp;
    Byte* o = *op;
    int error = CharSetCvt::NONE;
    while (se - s >= 8 && oe - o >= 16) {
        const uint64_t high = Load8(s) & kHighBits;
        for (int i = 0; i < 8; ++i) {
            o[2 * i + lo] = s[i];
            o[2 * i + 1 - lo] = 0;
        }
        if (high == 0) {
            s += 8;
            o += 16;
            continue;
        }
        const int ascii = FirstSetByte(high);
        s += ascii;
        o += 2 * ascii;
        do {
            error = OneToUtf16<Little>(&s, se, &o, oe);
        } while (error == CharSetCvt::NONE && s < se && *s >= 0x80);
        if (Failed(error)) {
            break;
        }
    }
    while (error == CharSetCvt::NONE && s < se) {
        error = OneToUtf16<Little>(&s, se, &o, oe);
    }
    *sp = s;
    *op = o;
    return error;
}

// Converts the UTF-16 character at *sp (two bytes or more before se) to
// UTF-8 and steps past it. Returns NOMAPPING for a lone surrogate or one of
// U+FDD0-U+FDEF, PARTIALCHAR for a pair that the input cuts off or a
// character the output has no room for.
template <bool Little>
inline int OneToUtf8(const Byte** sp, const Byte* se, Byte** op, const Byte* oe) {
    const Byte* s = *sp;
    Byte* o = *op;
    const uint32_t u = Get16(s, Little);
    if (u < 0x80) {
        if (o == oe) {
            return CharSetCvt::PARTIALCHAR;
        }
        o[0] = static_cast<Byte>(u);
        *op = o + 1;
    } else if (u < 0x800) {
        if (oe - o < 2) {
            return CharSetCvt::PARTIALCHAR;
        }
        o[0] = static_cast<Byte>(0xC0 | (u >> 6));
        o[1] = static_cast<Byte>(0x80 | (u & 0x3F));
        *op = o + 2;
    } else if (u - 0xD800 >= 0x800) {
        if (IsNonCharacterFD(u)) {
            return CharSetCvt::NOMAPPING;
        }
        if (oe - o < 3) {
            return CharSetCvt::PARTIALCHAR;
        }
        o[0] = static_cast<Byte>(0xE0 | (u >> 12));
        o[1] = static_cast<Byte>(0x80 | ((u >> 6) & 0x3F));
        o[2] = static_cast<Byte>(0x80 | (u & 0x3F));
        *op = o + 3;
    } else {
        uint32_t v = u;
        int units;
        const int error = ReadOtherChar<2>(s, se, Little, &v, &units);
        if (Failed(error)) {
            return error;
        }
        if (oe - o < 4) {
            return CharSetCvt::PARTIALCHAR;
        }
        *op = o + utf8::Encode(v, o);
        *sp = s + 4;
        return CharSetCvt::NONE;
    }
    *sp = s + 2;
    return CharSetCvt::NONE;
}

// UTF-16 in one byte order to UTF-8, stopping at the first character that
// OneToUtf8 does not convert; a lone byte at the end stays. Four units at a
// time are narrowed whole; when some of them are not ASCII, only the ASCII
// ones before the first of those count, and the characters up to the next
// ASCII unit follow one by one. The output past what was converted may be
// overwritten. Counts nothing.
template <bool Little>
int Utf16ToUtf8(const Byte** sp, const Byte* se, Byte** op, const Byte* oe) {
    constexpr int lo = Little ? 0 : 1;
    const uint64_t mask = AsciiUnitsMask<Little>();
    const Byte* s = *sp;
    Byte* o = *op;
    int error = CharSetCvt::NONE;
    while (se - s >= 8 && oe - o >= 4) {
        const uint64_t other = Load8(s) & mask;
        for (int i = 0; i < 4; ++i) {
            o[i] = s[2 * i + lo];
        }
        if (other == 0) {
            s += 8;
            o += 4;
            continue;
        }
        const int ascii = FirstSetByte(other) >> 1;
        s += 2 * ascii;
        o += ascii;
        do {
            error = OneToUtf8<Little>(&s, se, &o, oe);
        } while (error == CharSetCvt::NONE && se - s >= 2 && Get16(s, Little) >= 0x80);
        if (Failed(error)) {
            break;
        }
    }
    while (error == CharSetCvt::NONE && se - s >= 2) {
        error = OneToUtf8<Little>(&s, se, &o, oe);
    }
    *sp = s;
    *op = o;
    return error;
}

}  // namespace

void CharSetCvtUTF16::SaveState(SavedState* state) const {
    CharSetCvtFromUTF8::SaveState(state);
    state->byteOrder = currentOrder;
}

void CharSetCvtUTF16::RestoreState(const SavedState& state) {
    CharSetCvtFromUTF8::RestoreState(state);
    currentOrder = state.byteOrder;
}

int CharSetCvtUTF16::StartFromUTF8(const char** in, const char* inEnd, char** out,
                                   const char* outEnd, int unit) {
    if (!startOfText || *in >= inEnd) {
        return NONE;
    }
    const int mark = InputMarkLength(*in, inEnd);
    if (mark < 0) {
        return PARTIALCHAR;
    }
    if (writeBom) {
        if (outEnd - *out < unit) {
            return PARTIALCHAR;
        }
        if (unit == 2) {
            Put16(Bytes(*out), 0xFEFF, currentOrder == 1);
        } else {
            Put32(Bytes(*out), 0xFEFF, currentOrder == 1);
        }
        *out += unit;
    }
    *in += mark;
    startOfText = 0;
    return NONE;
}

int CharSetCvtUTF16::StartToUTF8(const Byte** s, const Byte* se, int unit) {
    if (!startOfText || *s >= se) {
        return NONE;
    }
    if (se - *s < unit) {
        return PARTIALCHAR;
    }
    const bool little = currentOrder == 1;
    const uint32_t u = unit == 2 ? Get16(*s, little) : Get32(*s, little);
    if (u == 0xFEFF) {
        *s += unit;
    } else if (u == (unit == 2 ? 0xFFFEu : 0xFFFE0000u)) {
        currentOrder ^= 1;
        *s += unit;
    }
    startOfText = 0;
    return NONE;
}

// UTF-8 to UTF-16 or UTF-32.

template <int Unit>
CharSetCvt* CharSetCvtUTF8toUnits<Unit>::Duplicate() const {
    return new CharSetCvtUTF8toUnits(initialOrder, writeBom);
}

template <int Unit>
CharSetCvt* CharSetCvtUTF8toUnits<Unit>::Inverse() const {
    return new CharSetCvtUnitstoUTF8<Unit>(initialOrder, writeBom);
}

template <int Unit>
int CharSetCvtUTF8toUnits<Unit>::WriteSubstitute(char* out, const char* outEnd) {
    if (outEnd - out < Unit) {
        return 0;
    }
    PutUnit<Unit>(Bytes(out), '?', currentOrder == 1);
    return Unit;
}

template <int Unit>
int CharSetCvtUTF8toUnits<Unit>::ConvertSome(const char** in, const char* inEnd, char** out,
                                             const char* outEnd) {
    const bool little = currentOrder == 1;
    if (StartFromUTF8(in, inEnd, out, outEnd, Unit) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    if constexpr (Unit == 2) {
        // The characters converted are those of the UTF-8 read.
        const Byte* const start = s;
        error = little ? Utf8ToUtf16<true>(&s, se, &o, oe) : Utf8ToUtf16<false>(&s, se, &o, oe);
        utf8::CountUtf8(start, static_cast<size_t>(s - start), &line, &column);
        return EndLoop(LoopState{s, se, o, oe, line, column}, error, in, out);
    }
    while (s < se) {
        // Runs of three-byte characters (CJK text) with constant steps.
        if (*s >= 0xE0) {
            const Byte* const runStart = s;
            uint32_t v;
            while (se - s >= 3 && oe - o >= Unit && (v = utf8::ThreeByteValue(s)) != 0) {
                PutUnit<Unit>(o, v, little);
                s += 3;
                o += Unit;
            }
            column += (s - runStart) / 3;
            if (s != runStart) {
                continue;
            }
        }
        if (*s < 0x80) {
            if (se - s < 8 || (Load8(s) & kHighBits) != 0) {
                // A lone ASCII byte.
                if (oe - o < Unit) {
                    error = PARTIALCHAR;
                    break;
                }
                PutUnit<Unit>(o, *s, little);
                o += Unit;
                Count(*s++, &line, &column);
                continue;
            }
            const size_t room = static_cast<size_t>(oe - o) / Unit;
            const size_t have = static_cast<size_t>(se - s);
            const size_t n = utf8::RunBelow(s, have < room ? have : room, 0x80);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            WidenAscii<Unit>(s, n, o, little);
            utf8::CountRun(s, n, &line, &column);
            s += n;
            o += Unit * n;
            continue;
        }
        if (Unit == 4 && oe - o < 4) {
            error = PARTIALCHAR;  // UTF-32 wants the room before it reads
            break;
        }
        uint32_t v;
        int length;
        error = DecodeChar(s, se, &v, &length);
        if (Failed(error)) {
            break;
        }
        if (Unit == 4 || v < 0x10000) {
            if (oe - o < Unit) {
                error = PARTIALCHAR;
                break;
            }
            PutUnit<Unit>(o, v, little);
            o += Unit;
        } else {
            if (oe - o < 4) {
                error = PARTIALCHAR;
                break;
            }
            v -= 0x10000;
            Put16(o, 0xD800 | (v >> 10), little);
            Put16(o + 2, 0xDC00 | (v & 0x3FF), little);
            o += 4;
        }
        s += length;
        ++column;
    }
    return EndLoop(LoopState{s, se, o, oe, line, column}, error, in, out);
}

// UTF-16 or UTF-32 to UTF-8.

template <int Unit>
CharSetCvt* CharSetCvtUnitstoUTF8<Unit>::Duplicate() const {
    return new CharSetCvtUnitstoUTF8(initialOrder, writeBom);
}

template <int Unit>
CharSetCvt* CharSetCvtUnitstoUTF8<Unit>::Inverse() const {
    return new CharSetCvtUTF8toUnits<Unit>(initialOrder, writeBom);
}

template <int Unit>
CharStep* CharSetCvtUnitstoUTF8<Unit>::StepperAt(const char* position, const char* end) const {
    return new CharStep(position, end);
}

template <int Unit>
const char* CharSetCvtUnitstoUTF8<Unit>::SkipBadChar(const char* p, const char* end) const {
    return ClampedUnit(p, end, Unit);
}

template <int Unit>
int CharSetCvtUnitstoUTF8<Unit>::ConvertSome(const char** in, const char* inEnd, char** out,
                                             const char* outEnd) {
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    if (StartToUTF8(&s, se, Unit) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const bool little = currentOrder == 1;
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    if constexpr (Unit == 2) {
        // The characters converted are those of the UTF-8 written.
        Byte* const start = o;
        error = little ? Utf16ToUtf8<true>(&s, se, &o, oe) : Utf16ToUtf8<false>(&s, se, &o, oe);
        utf8::CountUtf8(start, static_cast<size_t>(o - start), &line, &column);
        if (error == NONE && s < se) {
            error = PARTIALCHAR;  // the byte of a cut-off unit at the end
        }
        return EndLoop(LoopState{s, se, o, oe, line, column}, error, in, out);
    }
    // Below U+10000 a value is a whole character unless it is a surrogate or
    // one of U+FDD0-U+FDEF.
    const auto isBmpChar = [](uint32_t u) {
        return (Unit == 2 || u < 0x10000) && (u - 0xD800) >= 0x800 && !IsNonCharacterFD(u);
    };
    while (se - s >= Unit) {
        // Runs of ASCII, a word at a time.
        constexpr int kPerWord = 8 / Unit;
        if (se - s >= 8 && oe - o >= kPerWord && AsciiUnits<Unit>(Load8(s), little)) {
            Byte* const runStart = o;
            const int lo = little ? 0 : Unit - 1;
            do {
                for (int i = 0; i < kPerWord; ++i) {
                    o[i] = s[lo + Unit * i];
                }
                s += 8;
                o += kPerWord;
            } while (se - s >= 8 && oe - o >= kPerWord && AsciiUnits<Unit>(Load8(s), little));
            utf8::CountRun(runStart, static_cast<size_t>(o - runStart), &line, &column);
            continue;
        }
        uint32_t u = GetUnit<Unit>(s, little);
        if (u >= 0x800) {
            // Runs of characters that take three bytes, with constant steps.
            const Byte* const runStart = s;
            while (se - s >= Unit && oe - o >= 3) {
                const uint32_t w = GetUnit<Unit>(s, little);
                if (w < 0x800 || !isBmpChar(w)) {
                    break;
                }
                o[0] = static_cast<Byte>(0xE0 | (w >> 12));
                o[1] = static_cast<Byte>(0x80 | ((w >> 6) & 0x3F));
                o[2] = static_cast<Byte>(0x80 | (w & 0x3F));
                s += Unit;
                o += 3;
            }
            column += (s - runStart) / Unit;
            if (s != runStart) {
                continue;
            }
        }
        if (oe - o >= 3 && isBmpChar(u)) {
            o += utf8::EncodeBmp(u, o);
            s += Unit;
            Count(u, &line, &column);
            continue;
        }
        int units;
        error = ReadOtherChar<Unit>(s, se, little, &u, &units);
        if (Failed(error)) {
            break;
        }
        if (oe - o < utf8::EncodedLength(u)) {
            error = PARTIALCHAR;
            break;
        }
        o += utf8::Encode(u, o);
        s += Unit * units;
        Count(u, &line, &column);
    }
    if (error == NONE && s < se) {
        error = PARTIALCHAR;  // the bytes of a cut-off unit at the end
    }
    return EndLoop(LoopState{s, se, o, oe, line, column}, error, in, out);
}

template class CharSetCvtUTF8toUnits<2>;
template class CharSetCvtUTF8toUnits<4>;
template class CharSetCvtUnitstoUTF8<2>;
template class CharSetCvtUnitstoUTF8<4>;
