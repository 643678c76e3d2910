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

// Whether the four UTF-16 units in w are all ASCII.
inline bool FourAsciiUnits(uint64_t w, bool little) {
    return (w & (little ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull)) == 0;
}

const char* ClampedUnit(const char* p, const char* end, size_t unit) {
    const size_t left = static_cast<size_t>(end - p);
    return p + (unit < left ? unit : (left ? left : 0));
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

// UTF-8 to UTF-16.

CharSetCvt* CharSetCvtUTF816::Duplicate() const {
    return new CharSetCvtUTF816(initialOrder, writeBom);
}

CharSetCvt* CharSetCvtUTF816::Inverse() const {
    return new CharSetCvtUTF168(initialOrder, writeBom);
}

int CharSetCvtUTF816::WriteSubstitute(char* out, const char* outEnd) {
    if (outEnd - out < 2) {
        return 0;
    }
    Put16(Bytes(out), '?', currentOrder == 1);
    return 2;
}

int CharSetCvtUTF816::ConvertSome(const char** in, const char* inEnd, char** out,
                                  const char* outEnd) {
    const bool little = currentOrder == 1;
    if (StartFromUTF8(in, inEnd, out, outEnd, 2) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        // Runs of three-byte characters (CJK text) with constant steps.
        if (*s >= 0xE0) {
            const Byte* const runStart = s;
            uint32_t v;
            while (se - s >= 3 && oe - o >= 2 && (v = utf8::ThreeByteValue(s)) != 0) {
                Put16(o, v, little);
                s += 3;
                o += 2;
            }
            column += (s - runStart) / 3;
            if (s != runStart) {
                continue;
            }
        }
        if (*s < 0x80) {
            if (se - s < 8 || (Load8(s) & 0x8080808080808080ull) != 0) {
                // A lone ASCII byte.
                if (oe - o < 2) {
                    error = PARTIALCHAR;
                    break;
                }
                Put16(o, *s, little);
                o += 2;
                Count(*s++, &line, &column);
                continue;
            }
            const size_t room = static_cast<size_t>(oe - o) / 2;
            const size_t have = static_cast<size_t>(se - s);
            const size_t n = utf8::RunBelow(s, have < room ? have : room, 0x80);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            if (little) {
                for (size_t i = 0; i < n; ++i) {
                    o[2 * i] = s[i];
                    o[2 * i + 1] = 0;
                }
            } else {
                for (size_t i = 0; i < n; ++i) {
                    o[2 * i] = 0;
                    o[2 * i + 1] = s[i];
                }
            }
            utf8::CountRun(s, n, &line, &column);
            s += n;
            o += 2 * n;
            continue;
        }
        uint32_t v;
        int length;
        error = DecodeChar(s, se, &v, &length);
        if (error != NONE) {
            break;
        }
        if (v < 0x10000) {
            if (oe - o < 2) {
                error = PARTIALCHAR;
                break;
            }
            Put16(o, v, little);
            o += 2;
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
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// UTF-16 to UTF-8.

CharSetCvt* CharSetCvtUTF168::Duplicate() const {
    return new CharSetCvtUTF168(initialOrder, writeBom);
}

CharSetCvt* CharSetCvtUTF168::Inverse() const {
    return new CharSetCvtUTF816(initialOrder, writeBom);
}

CharStep* CharSetCvtUTF168::StepperAt(const char* position, const char* end) const {
    return new CharStep(position, end);
}

const char* CharSetCvtUTF168::SkipBadChar(const char* p, const char* end) const {
    return ClampedUnit(p, end, 2);
}

int CharSetCvtUTF168::ConvertSome(const char** in, const char* inEnd, char** out,
                                  const char* outEnd) {
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    if (StartToUTF8(&s, se, 2) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const bool little = currentOrder == 1;
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (se - s >= 2) {
        // Runs of ASCII, four units at a time.
        if (se - s >= 8 && oe - o >= 4 && FourAsciiUnits(Load8(s), little)) {
            Byte* const runStart = o;
            const int lo = little ? 0 : 1;
            do {
                o[0] = s[lo];
                o[1] = s[lo + 2];
                o[2] = s[lo + 4];
                o[3] = s[lo + 6];
                s += 8;
                o += 4;
            } while (se - s >= 8 && oe - o >= 4 && FourAsciiUnits(Load8(s), little));
            utf8::CountRun(runStart, static_cast<size_t>(o - runStart), &line, &column);
            continue;
        }
        uint32_t u = Get16(s, little);
        if (u >= 0x800) {
            // Runs of characters that take three bytes, with constant steps.
            const Byte* const runStart = s;
            while (se - s >= 2 && oe - o >= 3) {
                const uint32_t w = Get16(s, little);
                if (w < 0x800 || (w - 0xD800) < 0x800 || IsNonCharacterFD(w)) {
                    break;
                }
                o[0] = static_cast<Byte>(0xE0 | (w >> 12));
                o[1] = static_cast<Byte>(0x80 | ((w >> 6) & 0x3F));
                o[2] = static_cast<Byte>(0x80 | (w & 0x3F));
                s += 2;
                o += 3;
            }
            column += (s - runStart) / 2;
            if (s != runStart) {
                continue;
            }
        }
        if (oe - o >= 3 && (u - 0xD800) >= 0x800 && !IsNonCharacterFD(u)) {
            o += utf8::EncodeBmp(u, o);
            s += 2;
            Count(u, &line, &column);
            continue;
        }
        int units = 1;
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u >= 0xDC00) {
                error = NOMAPPING;
                break;
            }
            if (se - s < 4) {
                error = PARTIALCHAR;
                break;
            }
            const uint32_t low = Get16(s + 2, little);
            if (low < 0xDC00 || low > 0xDFFF) {
                error = NOMAPPING;
                break;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            units = 2;
        } else if (IsNonCharacterFD(u)) {
            error = NOMAPPING;
            break;
        }
        if (oe - o < utf8::EncodedLength(u)) {
            error = PARTIALCHAR;
            break;
        }
        o += utf8::Encode(u, o);
        s += 2 * units;
        Count(u, &line, &column);
    }
    if (error == NONE && s < se) {
        error = PARTIALCHAR;  // an odd byte at the end
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// UTF-8 to UTF-32.

CharSetCvt* CharSetCvtUTF832::Duplicate() const {
    return new CharSetCvtUTF832(initialOrder, writeBom);
}

CharSetCvt* CharSetCvtUTF832::Inverse() const {
    return new CharSetCvtUTF328(initialOrder, writeBom);
}

int CharSetCvtUTF832::WriteSubstitute(char* out, const char* outEnd) {
    if (outEnd - out < 4) {
        return 0;
    }
    Put32(Bytes(out), '?', currentOrder == 1);
    return 4;
}

int CharSetCvtUTF832::ConvertSome(const char** in, const char* inEnd, char** out,
                                  const char* outEnd) {
    const bool little = currentOrder == 1;
    if (StartFromUTF8(in, inEnd, out, outEnd, 4) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (oe - o < 4) {
            error = PARTIALCHAR;
            break;
        }
        uint32_t v;
        int length;
        error = DecodeChar(s, se, &v, &length);
        if (error != NONE) {
            break;
        }
        Put32(o, v, little);
        o += 4;
        s += length;
        Count(v, &line, &column);
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// UTF-32 to UTF-8.

CharSetCvt* CharSetCvtUTF328::Duplicate() const {
    return new CharSetCvtUTF328(initialOrder, writeBom);
}

CharSetCvt* CharSetCvtUTF328::Inverse() const {
    return new CharSetCvtUTF832(initialOrder, writeBom);
}

CharStep* CharSetCvtUTF328::StepperAt(const char* position, const char* end) const {
    return new CharStep(position, end);
}

const char* CharSetCvtUTF328::SkipBadChar(const char* p, const char* end) const {
    return ClampedUnit(p, end, 4);
}

int CharSetCvtUTF328::ConvertSome(const char** in, const char* inEnd, char** out,
                                  const char* outEnd) {
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    if (StartToUTF8(&s, se, 4) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const bool little = currentOrder == 1;
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (se - s >= 4) {
        const uint32_t u = Get32(s, little);
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || IsNonCharacterFD(u)) {
            error = NOMAPPING;
            break;
        }
        if (oe - o < utf8::EncodedLength(u)) {
            error = PARTIALCHAR;
            break;
        }
        o += utf8::Encode(u, o);
        s += 4;
        Count(u, &line, &column);
    }
    if (error == NONE && s < se) {
        error = PARTIALCHAR;  // 1-3 bytes of a unit at the end
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}
