// Shift-JIS (code page 932) to and from UTF-8.
#include "charset/char_step.h"
#include "charset/charset_cvt_japanese.h"
#include "charset/cvt_loop.h"
#include "charset/double_byte_loop.h"
#include "charset/pua_rules.h"
#include "charset/table_index.h"

using namespace cvtloop;

namespace {

// Converts text between UTF-8 and Shift-JIS, and maps single codes the same two ways. ConvertSome
// runs a shared double-byte loop over a direct index that the constructor fetched, while MapCode
// searches the pair tables returned here. Both routes fall back on the pua rules for user-defined
// codes, so a change to a table or a rule has to reach both. Each class creates the other as its
// inverse.
const DoubleByteTable& Table() {
    return DoubleByteTableFor(DoubleByteSet::ShiftJis);
}

// Leads of two-byte codes for the converter (the stepper's range is
// narrower).
inline bool IsLead(unsigned b) {
    // Bytes A1-DF fall in the gap and are codes by themselves: B1 stands alone, while 88 takes the
    // next byte with it, as in 889F.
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
    // Must come before the cast to 16 bits, which would turn U+13042 into U+3042 and find a wrong
    // entry.
    if (code > 0xFFFF) {
        return -1;
    }
    const uint16_t mapped =
        LookupPair(Table().fromUcs, Table().fromUcsCount, static_cast<uint16_t>(code));
    if (mapped != 0xFFFD) {
        return mapped;
    }
    // The rule is tried only after the table has answered FFFD, its mark for no entry, so a table
    // entry in the Private Use Area wins.
    return code >= pua::kFirst && code <= pua::kLast ? pua::UcsToShiftJis(code) : -1;
}

int CharSetCvtUTF8toShiftJis::ConvertSome(const char** in, const char* inEnd, char** out,
                                          const char* outEnd) {
    const uint16_t* const fromIndex = fromUcs;  // a local: output stores may alias members
    // May move *in past a mark, so it has to run before the loop state copies *in.
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    const int error = EncodeDoubleByte(st, fromIndex, [](uint32_t v, uint32_t* code) {
        // UcsToShiftJis has no way to report failure, so the range is tested here first.
        if (v < pua::kFirst || v > pua::kLast) {
            return false;
        }
        *code = pua::UcsToShiftJis(v);
        return true;
    });
    return EndLoop(st, error, in, out);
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
    // The code is split back into lead and trail: F040 gives F0 and 40. The result is read only
    // when the rule succeeds.
    return pua::ShiftJisToUcs(code >> 8, code & 0xFF, &pua) ? static_cast<int>(pua) : -1;
}

int CharSetCvtShiftJistoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                          const char* outEnd) {
    const uint16_t* const toIndex = toUcs;  // a local: output stores may alias members
    // With asciiSame the limit stops short of 7F, which the flag does not cover; otherwise only
    // codes up to 20 are sure to be unchanged.
    const unsigned runLimit = asciiSame ? 0x7F : 0x21;
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    // Codes up to 20 stand for themselves; user-defined codes go by rule.
    const int error = DecodeDoubleByte(
        st, toIndex, runLimit, 0x21, [](unsigned b) { return IsLead(b); },
        [](unsigned code, uint32_t* v) { return pua::ShiftJisToUcs(code >> 8, code & 0xFF, v); });
    return EndLoop(st, error, in, out);
}
