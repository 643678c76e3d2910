// EUC-JP (JIS X 0208, JIS X 0212 after 8F, half-width katakana after 8E) to
// and from UTF-8. JIS X 0212 codes are kept as the two bytes minus 8080.
#include "charset/byte_set_loop.h"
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

// Reads the EUC-JP code at s and gives its value. Returns NONE, NOMAPPING for
// a code without one, PARTIALCHAR for one the input cuts off.
inline int ReadEucChar(const uint16_t* toIndex, const Byte* s, const Byte* se, uint32_t* v,
                       int* length) {
    const unsigned b = *s;
    if (b < 0x80) {
        // DEL and the printable codes when the table does not map them to
        // themselves.
        *length = 1;
        *v = toIndex[b];
    } else if (b == 0x8E) {
        *length = 2;
        if (se - s < 2) {
            return CharSetCvt::PARTIALCHAR;
        }
        *v = IsGraphic(s[1]) ? toIndex[s[1]] : 0xFFFD;
    } else if (b == 0x8F) {
        *length = 3;
        if (se - s < 3) {
            return CharSetCvt::PARTIALCHAR;
        }
        *v = IsGraphic(s[1]) && IsGraphic(s[2]) ? toIndex[((s[1] << 8) | s[2]) - 0x8080] : 0xFFFD;
        if (*v == 0xFFFD && !pua::EucJpToUcs(s[1], s[2], true, v)) {
            return CharSetCvt::NOMAPPING;
        }
    } else {
        *length = 2;
        if (se - s < 2) {
            return CharSetCvt::PARTIALCHAR;
        }
        *v = toIndex[(b << 8) | s[1]];
        if (*v == 0xFFFD && !pua::EucJpToUcs(b, s[1], false, v)) {
            return CharSetCvt::NOMAPPING;
        }
    }
    return *v == 0xFFFD ? CharSetCvt::NOMAPPING : CharSetCvt::NONE;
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
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    const int error = EncodeFromUtf8(
        st, asciiSame ? 0x7F : 0x21, RunTest::kLowByte, NoFastPath(), ReadBmpChar(),
        [fromIndex](uint32_t v, Byte* bytes) {
            const uint32_t code = v <= 0x20 ? v : fromIndex[v];
            if (code != 0xFFFD) {
                return EucBytes(code, bytes);
            }
            return v >= pua::kFirst && v <= pua::kLast ? pua::UcsToEucJp(v, bytes) : 0;
        });
    return EndLoop(st, error, in, out);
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
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    const int error =
        DecodeToUtf8(st, asciiSame ? 0x7F : 0x21, RunTest::kLowByte, NoFastPath(),
                     [toIndex](const Byte* s, const Byte* se, uint32_t* v, int* length) {
                         return ReadEucChar(toIndex, s, se, v, length);
                     });
    return EndLoop(st, error, in, out);
}
