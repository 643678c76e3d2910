#pragma once
// The Microsoft double-byte code pages 949 (Korean), 936 (simplified
// Chinese) and 950 (traditional Chinese). A lead byte starts a two-byte code;
// codes from 128 up go through the set's table.

#include <cstdint>

#include "charset/charset_cvt_utf.h"
#include "charset/tables/mapping_tables.h"

class CharSetCvtUTF8toCp : public CharSetCvtFromUTF8 {
public:
    explicit CharSetCvtUTF8toCp(DoubleByteSet set);
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    DoubleByteSet Set() const { return set; }

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceFromUnicode; }

    DoubleByteSet set;
    const CodePair* pairs;  // (Unicode value, code), the data of record
    size_t pairCount;
    const uint16_t* fromUcs;  // direct index over the pairs
};

class CharSetCvtUTF8toCp949 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp949() : CharSetCvtUTF8toCp(DoubleByteSet::Cp949) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
};

class CharSetCvtUTF8toCp936 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp936() : CharSetCvtUTF8toCp(DoubleByteSet::Cp936) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
};

class CharSetCvtUTF8toCp950 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp950() : CharSetCvtUTF8toCp(DoubleByteSet::Cp950) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
};

class CharSetCvtCptoUTF8 : public CharSetCvt {
public:
    explicit CharSetCvtCptoUTF8(DoubleByteSet set);
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    DoubleByteSet Set() const { return set; }

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceToUnicode; }

    DoubleByteSet set;
    const CodePair* pairs;  // (code, Unicode value), the data of record
    size_t pairCount;
    const uint16_t* toUcs;  // direct index over the pairs
    const bool* leads;      // 256 entries: whether a byte leads a two-byte code
};

// Leads 81-FD except C9.
class CharSetCvtCp949toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp949toUTF8() : CharSetCvtCptoUTF8(DoubleByteSet::Cp949) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    CharStep* StepperAt(const char* position, const char* end) const override;
    bool IsLeadByte(unsigned char c) const override;
};

// Leads 81-FE.
class CharSetCvtCp936toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp936toUTF8() : CharSetCvtCptoUTF8(DoubleByteSet::Cp936) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    CharStep* StepperAt(const char* position, const char* end) const override;
    bool IsLeadByte(unsigned char c) const override;
};

// Leads A1-C6 and C9-F9.
class CharSetCvtCp950toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp950toUTF8() : CharSetCvtCptoUTF8(DoubleByteSet::Cp950) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    CharStep* StepperAt(const char* position, const char* end) const override;
    bool IsLeadByte(unsigned char c) const override;
};
