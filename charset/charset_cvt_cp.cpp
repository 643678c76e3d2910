// CP949, CP936 and CP950 to and from UTF-8.
#include "charset/charset_cvt_cp.h"

#include "charset/char_step.h"
#include "charset/cvt_loop.h"
#include "charset/double_byte_loop.h"
#include "charset/table_index.h"

using namespace cvtloop;

namespace {

// The decoding tables and the IsLeadByte methods both draw on these ranges, so a change here
// reaches both. Cp950 has a gap: C6 and C9 are leads, C7 and C8 are not.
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

// Holds the answer for each of the 256 byte values, so an unsigned char can index it without a
// range check.
struct LeadTable {
    bool lead[256];
    explicit LeadTable(DoubleByteSet set) {
        for (unsigned b = 0; b < 256; ++b) {
            lead[b] = IsLeadOf(set, b);
        }
    }
};

// The static tables are built on the first call, which the language makes thread-safe, and last
// until the program ends, so converters can keep the returned pointer without owning it. ShiftJis
// has no case in IsLeadOf, which makes the table for other sets all false.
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
    // The pairs hold 16-bit values. Without this test the cast below would drop the high bits, and
    // 0x10041 would be looked up as 0x0041.
    if (code > 0xFFFF) {
        return -1;
    }
    // This searches the pairs, while ConvertSome uses the direct index over them. 0xFFFD stands
    // for a missing mapping and becomes -1, as TraceMap expects.
    const uint16_t mapped = LookupPair(pairs, pairCount, static_cast<uint16_t>(code));
    return mapped == 0xFFFD ? -1 : mapped;
}

int CharSetCvtUTF8toCp::ConvertSome(const char** in, const char* inEnd, char** out,
                                    const char* outEnd) {
    const uint16_t* const fromIndex = fromUcs;  // a local: output stores may alias members
    // Any byte-order mark due at the start is dealt with before decoding. An outcome other than
    // NONE ends the call as PARTIALCHAR, with nothing written to the output.
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    // Built only after TakeInputMark, which may have moved *in; a state made earlier would still
    // start at the mark.
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    // The callback declines whatever it is asked, so it adds no mapping to those in the index.
    const int error = EncodeDoubleByte(st, fromIndex, [](uint32_t, uint32_t*) { return false; });
    return EndLoop(st, error, in, out);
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
    // ASCII skips the table, but a single byte from 0x80 up does not: in Cp936 the byte 80 lies
    // below the lead range and still maps to U+20AC.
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
    // Unlike the UTF-8 direction there is no mark to take, so decoding starts right at *in.
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    // The lead test captures the local pointer by value and so does not reach through this for
    // each byte.
    const int error = DecodeDoubleByte(
        st, toIndex, 0x80, 0x80, [leadBytes](unsigned b) { return leadBytes[b]; },
        [](unsigned, uint32_t*) { return false; });
    return EndLoop(st, error, in, out);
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

// Asks for the range directly; the leads table that ConvertSome uses was filled from the same
// function, so the two agree.
bool CharSetCvtCp949toUTF8::IsLeadByte(unsigned char c) const {
    return IsLeadOf(DoubleByteSet::Cp949, c);
}

CharSetCvt* CharSetCvtCp936toUTF8::Duplicate() const {
    return new CharSetCvtCp936toUTF8;
}

CharSetCvt* CharSetCvtCp936toUTF8::Inverse() const {
    return new CharSetCvtUTF8toCp936;
}

// Cp936 and Cp950 share CharStepCN, while Cp949 has a stepper of its own. SkipBadChar steps with
// it, so a change there moves the point where lenient conversion resumes for both sets.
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
