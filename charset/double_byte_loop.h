#pragma once
// The double-byte sets (the code pages and Shift-JIS) on the byte-set loop:
// their quick ways through CJK text and their codes of one or two bytes.

#include <cstddef>
#include <cstdint>

#include "charset/byte_set_loop.h"
#include "charset/charset_cvt.h"
#include "charset/cvt_loop.h"
#include "charset/utf8_codec.h"

namespace cvtloop {

// UTF-8 to a set of one- and two-byte codes through a direct index
// (0xFFFD: no code). `unmapped(v, &code)` gives the code of a value the index
// leaves out, false when there is none. Returns the error.
template <class Unmapped>
inline int EncodeDoubleByte(LoopState& st, const uint16_t* fromIndex, Unmapped unmapped) {
    const auto fast = [fromIndex](LoopState& c) {
        if (*c.s >= 0xE0 && *c.s < 0xF0) {
            // Runs of three-byte characters with two-byte codes (CJK text),
            // with constant steps.
            const Byte* const runStart = c.s;
            while (c.se - c.s >= 3 && c.oe - c.o >= 2) {
                const uint32_t v = utf8::ThreeByteValue(c.s);
                const uint32_t code = fromIndex[v];
                if (v == 0 || code == 0xFFFD || code < 0x100) {
                    break;
                }
                c.o[0] = static_cast<Byte>(code >> 8);
                c.o[1] = static_cast<Byte>(code);
                c.s += 3;
                c.o += 2;
            }
            c.column += (c.s - runStart) / 3;
            if (c.s != runStart) {
                return true;
            }
        }
        if (c.oe - c.o >= 2 && *c.s >= 0x80 && *c.s < 0xF0) {
            // A mapped character: both bytes are stored, the length counts.
            uint32_t v;
            int length;
            const uint32_t code =
                utf8::Decode(c.s, c.se, &v, &length) == utf8::kOk ? fromIndex[v] : 0xFFFD;
            if (code != 0xFFFD) {
                const bool two = code >= 0x100;
                c.o[0] = static_cast<Byte>(two ? code >> 8 : code);
                c.o[1] = static_cast<Byte>(code);
                c.o += 1 + two;
                c.s += length;
                Count(v, &c.line, &c.column);
                return true;
            }
        }
        return false;
    };
    const auto map = [fromIndex, unmapped](uint32_t v, Byte* bytes) {
        uint32_t code = fromIndex[v];
        if (code == 0xFFFD && !unmapped(v, &code)) {
            return 0;
        }
        if (code < 0x100) {
            bytes[0] = static_cast<Byte>(code);
            return 1;
        }
        bytes[0] = static_cast<Byte>(code >> 8);
        bytes[1] = static_cast<Byte>(code);
        return 2;
    };
    return EncodeFromUtf8(st, 0x80, RunTest::kEveryChar, fast, ReadBmpChar(), map);
}

// A set of one- and two-byte codes to UTF-8 through a direct index (0xFFFD:
// no value). Bytes below `runLimit` stand for themselves, codes below
// `direct` too; `isLead(b)` tells a lead byte; `unmapped(code, &v)` gives the
// value of a code the index leaves out, false when there is none. Returns the
// error.
template <class IsLead, class Unmapped>
inline int DecodeDoubleByte(LoopState& st, const uint16_t* toIndex, unsigned runLimit,
                            unsigned direct, IsLead isLead, Unmapped unmapped) {
    const auto fast = [toIndex, direct, isLead](LoopState& c) {
        if (isLead(*c.s)) {
            // Runs of two-byte codes of three-byte characters, with constant
            // steps.
            const Byte* const runStart = c.s;
            while (c.se - c.s >= 2 && c.oe - c.o >= 3 && isLead(c.s[0])) {
                const uint32_t v = toIndex[(c.s[0] << 8) | c.s[1]];
                if (v < 0x800 || v == 0xFFFD) {
                    break;
                }
                c.o[0] = static_cast<Byte>(0xE0 | (v >> 12));
                c.o[1] = static_cast<Byte>(0x80 | ((v >> 6) & 0x3F));
                c.o[2] = static_cast<Byte>(0x80 | (v & 0x3F));
                c.s += 2;
                c.o += 3;
            }
            c.column += (c.s - runStart) / 2;
            if (c.s != runStart) {
                return true;
            }
        }
        if (c.se - c.s >= 2 && c.oe - c.o >= 3) {
            const unsigned b0 = c.s[0];
            const bool lead = isLead(b0);
            const unsigned code = lead ? (b0 << 8) | c.s[1] : b0;
            const uint32_t looked = toIndex[code];
            const uint32_t v = code < direct ? code : looked;
            if (v != 0xFFFD) {
                c.o += utf8::EncodeBmp(v, c.o);
                c.s += 1 + lead;
                Count(v, &c.line, &c.column);
                return true;
            }
        }
        return false;
    };
    const auto read = [toIndex, direct, isLead, unmapped](const Byte* s, const Byte* se,
                                                          uint32_t* v, int* length) {
        unsigned code = *s;
        *length = 1;
        if (isLead(code)) {
            if (se - s < 2) {
                return static_cast<int>(CharSetCvt::PARTIALCHAR);
            }
            code = (code << 8) | s[1];
            *length = 2;
        }
        *v = code < direct ? code : toIndex[code];
        if (*v == 0xFFFD && !unmapped(code, v)) {
            return static_cast<int>(CharSetCvt::NOMAPPING);
        }
        return static_cast<int>(CharSetCvt::NONE);
    };
    return DecodeToUtf8(st, runLimit, RunTest::kEveryChar, fast, read);
}

}  // namespace cvtloop
