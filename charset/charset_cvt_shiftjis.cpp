// Shift-JIS (code page 932) to and from UTF-8.
#include "char_step.h"
#include "charset_cvt_japanese.h"
#include "cvt_loop.h"
#include "pua_rules.h"
#include "table_index.h"

using namespace cvtloop;

namespace {

const DoubleByteTable& Table() {
    return DoubleByteTableFor(DoubleByteSet::ShiftJis);
}

// Leads of two-byte codes for the converter (the stepper's range is
// narrower).
inline bool IsLead(unsigned b) {
    return (b >= 0x81 && b <= 0xA0) || b >= 0xE0;
}

}  // namespace

// UTF-8 to Shift-JIS.

CharSetCvtUTF8toShiftJis::CharSetCvtUTF8toShiftJis()
    : fromUcs(DoubleByteFromUcsIndex(DoubleByteSet::ShiftJis)) {}

CharSetCvt* CharSetCvtUTF8toShiftJis::Duplicate() const {
    return new CharSetCvtUTF8toShiftJis;
}

CharSetCvt* CharSetCvtUTF8toShiftJis::Inverse() const {
    return new CharSetCvtShiftJistoUTF8;
}

int CharSetCvtUTF8toShiftJis::MapCode(unsigned int code) const {
    if (code < 0x80) {
        return static_cast<int>(code);
    }
    if (code > 0xFFFF) {
        return -1;
    }
    const uint16_t mapped =
        LookupPair(Table().fromUcs, Table().fromUcsCount, static_cast<uint16_t>(code));
    if (mapped != 0xFFFD) {
        return mapped;
    }
    return code >= pua::kFirst && code <= pua::kLast ? pua::UcsToShiftJis(code) : -1;
}

int CharSetCvtUTF8toShiftJis::ConvertSome(const char** in, const char* inEnd, char** out,
                                          const char* outEnd) {
    const uint16_t* const fromIndex = fromUcs;  // a local: output stores may alias members
    if (TakeInputMark(in, inEnd) != NONE) {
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
        if (se - s >= 8 && oe - o >= 8 && WordBelow(s, 0x80)) {
            const size_t n = CopyRun(s, se, o, oe, 0x80, &line, &column);
            s += n;
            o += n;
            continue;
        }
        if (*s >= 0xE0 && *s < 0xF0) {
            // Runs of three-byte characters with two-byte codes (CJK text),
            // with constant steps.
            const Byte* const runStart = s;
            while (se - s >= 3 && oe - o >= 2) {
                const uint32_t v = utf8::ThreeByteValue(s);
                const uint32_t code = fromIndex[v];
                if (v == 0 || code == 0xFFFD || code < 0x100) {
                    break;
                }
                o[0] = static_cast<Byte>(code >> 8);
                o[1] = static_cast<Byte>(code);
                s += 3;
                o += 2;
            }
            column += (s - runStart) / 3;
            if (s != runStart) {
                continue;
            }
        }
        if (oe - o >= 2 && *s >= 0x80 && *s < 0xF0) {
            // A mapped character: both bytes are stored, the length counts.
            uint32_t v;
            int length;
            const uint32_t code =
                utf8::Decode(s, se, &v, &length) == utf8::kOk ? fromIndex[v] : 0xFFFD;
            if (code != 0xFFFD) {
                const bool two = code >= 0x100;
                o[0] = static_cast<Byte>(two ? code >> 8 : code);
                o[1] = static_cast<Byte>(code);
                o += 1 + two;
                s += length;
                Count(v, &line, &column);
                continue;
            }
        }
        if (*s < 0x80) {
            const size_t n = TakeAscii(s, se, o, oe, 0x80, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        if (*s >= 0xF0) {
            error = NOMAPPING;  // beyond the Basic Multilingual Plane
            break;
        }
        uint32_t v;
        int length;
        const int status = utf8::Decode(s, se, &v, &length);
        if (status != utf8::kOk) {
            error = status == utf8::kBad ? NOMAPPING : PARTIALCHAR;
            break;
        }
        uint32_t code = fromIndex[v];
        if (code == 0xFFFD) {
            if (v < pua::kFirst || v > pua::kLast) {
                error = NOMAPPING;
                break;
            }
            code = pua::UcsToShiftJis(v);
        }
        if (code < 0x100) {
            if (o == oe) {
                error = PARTIALCHAR;
                break;
            }
            *o++ = static_cast<Byte>(code);
        } else {
            if (oe - o < 2) {
                error = PARTIALCHAR;
                break;
            }
            o[0] = static_cast<Byte>(code >> 8);
            o[1] = static_cast<Byte>(code);
            o += 2;
        }
        s += length;
        ++column;
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// Shift-JIS to UTF-8.

CharSetCvtShiftJistoUTF8::CharSetCvtShiftJistoUTF8()
    : toUcs(DoubleByteToUcsIndex(DoubleByteSet::ShiftJis)), asciiSame(MapsAsciiToItself(toUcs)) {}

CharSetCvt* CharSetCvtShiftJistoUTF8::Duplicate() const {
    return new CharSetCvtShiftJistoUTF8;
}

CharSetCvt* CharSetCvtShiftJistoUTF8::Inverse() const {
    return new CharSetCvtUTF8toShiftJis;
}

CharStep* CharSetCvtShiftJistoUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepShiftJis(position, end);
}

int CharSetCvtShiftJistoUTF8::MapCode(unsigned int code) const {
    if (code <= 0x20) {
        return static_cast<int>(code);
    }
    if (code > 0xFFFF) {
        return -1;
    }
    const uint16_t value =
        LookupPair(Table().toUcs, Table().toUcsCount, static_cast<uint16_t>(code));
    if (value != 0xFFFD) {
        return value;
    }
    uint32_t pua;
    return pua::ShiftJisToUcs(code >> 8, code & 0xFF, &pua) ? static_cast<int>(pua) : -1;
}

int CharSetCvtShiftJistoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                          const char* outEnd) {
    const uint16_t* const toIndex = toUcs;  // a local: output stores may alias members
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    const unsigned runLimit = asciiSame ? 0x7F : 0x21;
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (se - s >= 8 && oe - o >= 8 && WordBelow(s, runLimit)) {
            const size_t n = CopyRun(s, se, o, oe, runLimit, &line, &column);
            s += n;
            o += n;
            continue;
        }
        if (IsLead(*s)) {
            // Runs of two-byte codes of three-byte characters, with constant
            // steps.
            const Byte* const runStart = s;
            while (se - s >= 2 && oe - o >= 3 && IsLead(s[0])) {
                const uint32_t v = toIndex[(s[0] << 8) | s[1]];
                if (v < 0x800 || v == 0xFFFD) {
                    break;
                }
                o[0] = static_cast<Byte>(0xE0 | (v >> 12));
                o[1] = static_cast<Byte>(0x80 | ((v >> 6) & 0x3F));
                o[2] = static_cast<Byte>(0x80 | (v & 0x3F));
                s += 2;
                o += 3;
            }
            column += (s - runStart) / 2;
            if (s != runStart) {
                continue;
            }
        }
        if (se - s >= 2 && oe - o >= 3) {
            const unsigned b0 = s[0];
            const bool lead = IsLead(b0);
            const unsigned code = lead ? (b0 << 8) | s[1] : b0;
            const uint32_t looked = toIndex[code];
            const uint32_t v = code <= 0x20 ? code : looked;
            if (v != 0xFFFD) {
                o += utf8::EncodeBmp(v, o);
                s += 1 + lead;
                Count(v, &line, &column);
                continue;
            }
        }
        const unsigned b = *s;
        if (b < runLimit) {
            const size_t n = TakeAscii(s, se, o, oe, runLimit, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        unsigned code = b;
        int length = 1;
        if (IsLead(b)) {
            if (se - s < 2) {
                error = PARTIALCHAR;
                break;
            }
            code = (b << 8) | s[1];
            length = 2;
        }
        uint32_t v = code <= 0x20 ? code : toIndex[code];
        if (v == 0xFFFD && !pua::ShiftJisToUcs(code >> 8, code & 0xFF, &v)) {
            error = NOMAPPING;
            break;
        }
        if (oe - o < utf8::EncodedLength(v)) {
            error = PARTIALCHAR;
            break;
        }
        o += utf8::Encode(v, o);
        s += length;
        Count(v, &line, &column);
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}
