#pragma once
// The conversion loops of the double-byte sets (the code pages and
// Shift-JIS): one copy of each, parameterised by the parts of a set that
// differ. The parts are inlined, so the loops stay as tight as hand-written
// ones.

#include <cstddef>
#include <cstdint>

#include "charset/charset_cvt.h"
#include "charset/cvt_loop.h"
#include "charset/utf8_codec.h"

namespace cvtloop {

// Where a loop stands: the cursors and the line and column counts.
struct LoopState {
    const Byte* s;
    const Byte* se;
    Byte* o;
    const Byte* oe;
    int64_t line;
    int64_t column;
};

// UTF-8 to a set of one- and two-byte codes through a direct index
// (0xFFFD: no code). `unmapped(v, &code)` gives the code of a value the index
// leaves out, false when there is none. Returns the error.
template <class Unmapped>
inline int EncodeDoubleByte(LoopState& st, const uint16_t* fromIndex, Unmapped unmapped) {
    const Byte* s = st.s;
    const Byte* const se = st.se;
    Byte* o = st.o;
    const Byte* const oe = st.oe;
    int64_t line = st.line;
    int64_t column = st.column;
    int error = CharSetCvt::NONE;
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
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        uint32_t v;
        int length;
        error = DecodeBmpChar(s, se, &v, &length);
        if (error != CharSetCvt::NONE) {
            break;
        }
        uint32_t code = fromIndex[v];
        if (code == 0xFFFD && !unmapped(v, &code)) {
            error = CharSetCvt::NOMAPPING;
            break;
        }
        if (code < 0x100) {
            if (o == oe) {
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            *o++ = static_cast<Byte>(code);
        } else {
            if (oe - o < 2) {
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            o[0] = static_cast<Byte>(code >> 8);
            o[1] = static_cast<Byte>(code);
            o += 2;
        }
        s += length;
        ++column;
    }
    st.s = s;
    st.o = o;
    st.line = line;
    st.column = column;
    return error;
}

// A set of one- and two-byte codes to UTF-8 through a direct index (0xFFFD:
// no value). Bytes below `runLimit` stand for themselves, codes below
// `direct` too; `isLead(b)` tells a lead byte; `unmapped(code, &v)` gives the
// value of a code the index leaves out, false when there is none. Returns the
// error.
template <class IsLead, class Unmapped>
inline int DecodeDoubleByte(LoopState& st, const uint16_t* toIndex, unsigned runLimit,
                            unsigned direct, IsLead isLead, Unmapped unmapped) {
    const Byte* s = st.s;
    const Byte* const se = st.se;
    Byte* o = st.o;
    const Byte* const oe = st.oe;
    int64_t line = st.line;
    int64_t column = st.column;
    int error = CharSetCvt::NONE;
    while (s < se) {
        if (se - s >= 8 && oe - o >= 8 && WordBelow(s, runLimit)) {
            const size_t n = CopyRun(s, se, o, oe, runLimit, &line, &column);
            s += n;
            o += n;
            continue;
        }
        if (isLead(*s)) {
            // Runs of two-byte codes of three-byte characters, with constant
            // steps.
            const Byte* const runStart = s;
            while (se - s >= 2 && oe - o >= 3 && isLead(s[0])) {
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
            const bool lead = isLead(b0);
            const unsigned code = lead ? (b0 << 8) | s[1] : b0;
            const uint32_t looked = toIndex[code];
            const uint32_t v = code < direct ? code : looked;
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
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        unsigned code = b;
        int length = 1;
        if (isLead(b)) {
            if (se - s < 2) {
                error = CharSetCvt::PARTIALCHAR;
                break;
            }
            code = (b << 8) | s[1];
            length = 2;
        }
        uint32_t v = code < direct ? code : toIndex[code];
        if (v == 0xFFFD && !unmapped(code, &v)) {
            error = CharSetCvt::NOMAPPING;
            break;
        }
        if (oe - o < utf8::EncodedLength(v)) {
            error = CharSetCvt::PARTIALCHAR;
            break;
        }
        o += utf8::Encode(v, o);
        s += length;
        Count(v, &line, &column);
    }
    st.s = s;
    st.o = o;
    st.line = line;
    st.column = column;
    return error;
}

}  // namespace cvtloop
