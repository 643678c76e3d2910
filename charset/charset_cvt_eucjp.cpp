// EUC-JP (JIS X 0208, JIS X 0212 after 8F, half-width katakana after 8E) to
// and from UTF-8. JIS X 0212 codes are kept as the two bytes minus 8080.
#include "charset/char_step.h"
#include "charset/charset_cvt_japanese.h"
#include "charset/cvt_loop.h"
#include "charset/pua_rules.h"
#include "charset/table_index.h"

using namespace cvtloop;

namespace {

const DoubleByteTable& Table() {
    return DoubleByteTableFor(DoubleByteSet::EucJp);
}

// The EUC-JP bytes of a table code: ASCII as one byte, katakana A1-DF after
// 8E, JIS X 0212 (lead below 80) after 8F, JIS X 0208 as two bytes. Returns
// the count, 0 for a code that has no EUC-JP form.
inline int EucBytes(uint32_t code, Byte* out) {
    if (code < 0x80) {
        out[0] = static_cast<Byte>(code);
        return 1;
    }
    if (code < 0x100) {
        if (code < 0xA1 || code > 0xDF) {
            return 0;
        }
        out[0] = 0x8E;
        out[1] = static_cast<Byte>(code);
        return 2;
    }
    const unsigned lead = code >> 8;
    if (lead < 0x80) {
        const unsigned trail = code & 0xFF;
        if (lead < 0x21 || lead > 0x7E || trail < 0x21 || trail > 0x7E) {
            return 0;
        }
        out[0] = 0x8F;
        out[1] = static_cast<Byte>(lead + 0x80);
        out[2] = static_cast<Byte>(trail + 0x80);
        return 3;
    }
    if (lead < 0xA1) {
        return 0;
    }
    out[0] = static_cast<Byte>(lead);
    out[1] = static_cast<Byte>(code);
    return 2;
}

inline bool IsGraphic(unsigned b) {
    return b >= 0xA1 && b <= 0xFE;
}

}  // namespace

// UTF-8 to EUC-JP.

CharSetCvtUTF8toEUCJP::CharSetCvtUTF8toEUCJP()
    : fromUcs(DoubleByteFromUcsIndex(DoubleByteSet::EucJp)),
      asciiSame(MapsAsciiToItself(fromUcs)) {}

CharSetCvt* CharSetCvtUTF8toEUCJP::Duplicate() const {
    return new CharSetCvtUTF8toEUCJP;
}

CharSetCvt* CharSetCvtUTF8toEUCJP::Inverse() const {
    return new CharSetCvtEUCJPtoUTF8;
}

int CharSetCvtUTF8toEUCJP::MapCode(unsigned int code) const {
    if (code <= 0x20) {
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
    if (code < pua::kFirst || code > pua::kLast) {
        return -1;
    }
    Byte bytes[3];
    const int n = pua::UcsToEucJp(code, bytes);
    return n == 2 ? (bytes[0] << 8) | bytes[1] : (((bytes[1] << 8) | bytes[2]) - 0x8080);
}

int CharSetCvtUTF8toEUCJP::ConvertSome(const char** in, const char* inEnd, char** out,
                                       const char* outEnd) {
    const uint16_t* const fromIndex = fromUcs;  // a local: output stores may alias members
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    const unsigned runLimit = asciiSame ? 0x7F : 0x21;
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (*s < runLimit) {
            const size_t n = TakeAscii(s, se, o, oe, runLimit, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        uint32_t v;
        int length;
        error = DecodeBmpChar(s, se, &v, &length);
        if (error != NONE) {
            break;
        }
        Byte bytes[3];
        int n;
        const uint32_t code = v <= 0x20 ? v : fromIndex[v];
        if (code != 0xFFFD) {
            n = EucBytes(code, bytes);
        } else if (v >= pua::kFirst && v <= pua::kLast) {
            n = pua::UcsToEucJp(v, bytes);
        } else {
            n = 0;
        }
        if (n == 0) {
            error = NOMAPPING;
            break;
        }
        if (oe - o < n) {
            error = PARTIALCHAR;
            break;
        }
        for (int i = 0; i < n; ++i) {
            o[i] = bytes[i];
        }
        o += n;
        s += length;
        Count(v, &line, &column);
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// EUC-JP to UTF-8.

CharSetCvtEUCJPtoUTF8::CharSetCvtEUCJPtoUTF8()
    : toUcs(DoubleByteToUcsIndex(DoubleByteSet::EucJp)), asciiSame(MapsAsciiToItself(toUcs)) {}

CharSetCvt* CharSetCvtEUCJPtoUTF8::Duplicate() const {
    return new CharSetCvtEUCJPtoUTF8;
}

CharSetCvt* CharSetCvtEUCJPtoUTF8::Inverse() const {
    return new CharSetCvtUTF8toEUCJP;
}

CharStep* CharSetCvtEUCJPtoUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepEUCJP(position, end);
}

int CharSetCvtEUCJPtoUTF8::MapCode(unsigned int code) const {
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
    const unsigned lead = code >> 8;
    if (lead >= 0x80 ? pua::EucJpToUcs(lead, code & 0xFF, false, &pua)
                     : pua::EucJpToUcs(lead + 0x80, (code & 0xFF) + 0x80, true, &pua)) {
        return static_cast<int>(pua);
    }
    return -1;
}

int CharSetCvtEUCJPtoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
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
        uint32_t v;
        int length;
        if (b < 0x80) {
            // DEL and the printable codes when the table does not map them
            // to themselves.
            length = 1;
            v = toIndex[b];
        } else if (b == 0x8E) {
            length = 2;
            if (se - s < 2) {
                error = PARTIALCHAR;
                break;
            }
            v = IsGraphic(s[1]) ? toIndex[s[1]] : 0xFFFD;
        } else if (b == 0x8F) {
            length = 3;
            if (se - s < 3) {
                error = PARTIALCHAR;
                break;
            }
            v = IsGraphic(s[1]) && IsGraphic(s[2]) ? toIndex[((s[1] << 8) | s[2]) - 0x8080]
                                                   : 0xFFFD;
            if (v == 0xFFFD && !pua::EucJpToUcs(s[1], s[2], true, &v)) {
                error = NOMAPPING;
                break;
            }
        } else {
            length = 2;
            if (se - s < 2) {
                error = PARTIALCHAR;
                break;
            }
            v = toIndex[(b << 8) | s[1]];
            if (v == 0xFFFD && !pua::EucJpToUcs(b, s[1], false, &v)) {
                error = NOMAPPING;
                break;
            }
        }
        if (v == 0xFFFD) {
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
