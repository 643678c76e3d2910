// CP949, CP936 and CP950 to and from UTF-8.
#include "charset_cvt_cp.h"

#include "char_step.h"
#include "cvt_loop.h"
#include "table_index.h"

using namespace cvtloop;

namespace {

bool IsLeadOf(DoubleByteSet set, unsigned b) {
    switch (set) {
        case DoubleByteSet::Cp949:
            return b >= 0x81 && b <= 0xFD && b != 0xC9;
        case DoubleByteSet::Cp936:
            return b >= 0x81 && b <= 0xFE;
        case DoubleByteSet::Cp950:
            return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
        default:
            return false;
    }
}

struct LeadTable {
    bool lead[256];
    explicit LeadTable(DoubleByteSet set) {
        for (unsigned b = 0; b < 256; ++b) {
            lead[b] = IsLeadOf(set, b);
        }
    }
};

const bool* LeadsOf(DoubleByteSet set) {
    static const LeadTable cp949(DoubleByteSet::Cp949);
    static const LeadTable cp936(DoubleByteSet::Cp936);
    static const LeadTable cp950(DoubleByteSet::Cp950);
    static const LeadTable none(DoubleByteSet::ShiftJis);
    switch (set) {
        case DoubleByteSet::Cp949:
            return cp949.lead;
        case DoubleByteSet::Cp936:
            return cp936.lead;
        case DoubleByteSet::Cp950:
            return cp950.lead;
        default:
            return none.lead;
    }
}

}  // namespace

// UTF-8 to a code page.

CharSetCvtUTF8toCp::CharSetCvtUTF8toCp(DoubleByteSet set)
    : set(set),
      pairs(DoubleByteTableFor(set).fromUcs),
      pairCount(DoubleByteTableFor(set).fromUcsCount),
      fromUcs(DoubleByteFromUcsIndex(set)) {}

int CharSetCvtUTF8toCp::MapCode(unsigned int code) const {
    if (code < 0x80) {
        return static_cast<int>(code);
    }
    if (code > 0xFFFF) {
        return -1;
    }
    const uint16_t mapped = LookupPair(pairs, pairCount, static_cast<uint16_t>(code));
    return mapped == 0xFFFD ? -1 : mapped;
}

int CharSetCvtUTF8toCp::ConvertSome(const char** in, const char* inEnd, char** out,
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
        const uint32_t code = fromIndex[v];
        if (code == 0xFFFD) {
            error = NOMAPPING;
            break;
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

CharSetCvt* CharSetCvtUTF8toCp949::Duplicate() const {
    return new CharSetCvtUTF8toCp949;
}

CharSetCvt* CharSetCvtUTF8toCp949::Inverse() const {
    return new CharSetCvtCp949toUTF8;
}

CharSetCvt* CharSetCvtUTF8toCp936::Duplicate() const {
    return new CharSetCvtUTF8toCp936;
}

CharSetCvt* CharSetCvtUTF8toCp936::Inverse() const {
    return new CharSetCvtCp936toUTF8;
}

CharSetCvt* CharSetCvtUTF8toCp950::Duplicate() const {
    return new CharSetCvtUTF8toCp950;
}

CharSetCvt* CharSetCvtUTF8toCp950::Inverse() const {
    return new CharSetCvtCp950toUTF8;
}

// A code page to UTF-8.

CharSetCvtCptoUTF8::CharSetCvtCptoUTF8(DoubleByteSet set)
    : set(set),
      pairs(DoubleByteTableFor(set).toUcs),
      pairCount(DoubleByteTableFor(set).toUcsCount),
      toUcs(DoubleByteToUcsIndex(set)),
      leads(LeadsOf(set)) {}

int CharSetCvtCptoUTF8::MapCode(unsigned int code) const {
    if (code < 0x80) {
        return static_cast<int>(code);
    }
    if (code > 0xFFFF) {
        return -1;
    }
    const uint16_t value = LookupPair(pairs, pairCount, static_cast<uint16_t>(code));
    return value == 0xFFFD ? -1 : value;
}

int CharSetCvtCptoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                    const char* outEnd) {
    const bool* const leadBytes = leads;    // a local: output stores may alias members
    const uint16_t* const toIndex = toUcs;  // a local: output stores may alias members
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
        if (leadBytes[*s]) {
            // Runs of two-byte codes of three-byte characters, with constant
            // steps.
            const Byte* const runStart = s;
            while (se - s >= 2 && oe - o >= 3 && leadBytes[s[0]]) {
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
            const bool lead = leadBytes[b0];
            const unsigned code = lead ? (b0 << 8) | s[1] : b0;
            const uint32_t looked = toIndex[code];
            const uint32_t v = code < 0x80 ? code : looked;
            if (v != 0xFFFD) {
                o += utf8::EncodeBmp(v, o);
                s += 1 + lead;
                Count(v, &line, &column);
                continue;
            }
        }
        const unsigned b = *s;
        if (b < 0x80) {
            const size_t n = TakeAscii(s, se, o, oe, 0x80, &line, &column);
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
        if (leadBytes[b]) {
            if (se - s < 2) {
                error = PARTIALCHAR;
                break;
            }
            code = (b << 8) | s[1];
            length = 2;
        }
        const uint32_t v = toIndex[code];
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

CharSetCvt* CharSetCvtCp949toUTF8::Duplicate() const {
    return new CharSetCvtCp949toUTF8;
}

CharSetCvt* CharSetCvtCp949toUTF8::Inverse() const {
    return new CharSetCvtUTF8toCp949;
}

CharStep* CharSetCvtCp949toUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepCP949(position, end);
}

bool CharSetCvtCp949toUTF8::IsLeadByte(unsigned char c) const {
    return IsLeadOf(DoubleByteSet::Cp949, c);
}

CharSetCvt* CharSetCvtCp936toUTF8::Duplicate() const {
    return new CharSetCvtCp936toUTF8;
}

CharSetCvt* CharSetCvtCp936toUTF8::Inverse() const {
    return new CharSetCvtUTF8toCp936;
}

CharStep* CharSetCvtCp936toUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepCN(position, end);
}

bool CharSetCvtCp936toUTF8::IsLeadByte(unsigned char c) const {
    return IsLeadOf(DoubleByteSet::Cp936, c);
}

CharSetCvt* CharSetCvtCp950toUTF8::Duplicate() const {
    return new CharSetCvtCp950toUTF8;
}

CharSetCvt* CharSetCvtCp950toUTF8::Inverse() const {
    return new CharSetCvtUTF8toCp950;
}

CharStep* CharSetCvtCp950toUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepCN(position, end);
}

bool CharSetCvtCp950toUTF8::IsLeadByte(unsigned char c) const {
    return IsLeadOf(DoubleByteSet::Cp950, c);
}
