#pragma once
// Shift-JIS (code page 932) and EUC-JP. Codes are 16-bit: lead byte * 256 +
// trail byte, or the single byte. User-defined codes without a table entry
// map to and from the Private Use Area U+E000-U+E757 by rule.

#include <cstdint>

#include "charset/charset_cvt_utf.h"

class CharSetCvtUTF8toShiftJis : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF8toShiftJis();
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceFromUnicode; }

private:
    const uint16_t* fromUcs;  // direct index
};

class CharSetCvtShiftJistoUTF8 : public CharSetCvt {
public:
    CharSetCvtShiftJistoUTF8();
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    CharStep* StepperAt(const char* position, const char* end) const override;

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceToUnicode; }

private:
    const uint16_t* toUcs;  // direct index
    bool asciiSame;         // 21-7E map to themselves
};

class CharSetCvtUTF8toEUCJP : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF8toEUCJP();
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceFromUnicode; }

private:
    const uint16_t* fromUcs;  // direct index
    bool asciiSame;           // U+0021-U+007E map to themselves
};

class CharSetCvtEUCJPtoUTF8 : public CharSetCvt {
public:
    CharSetCvtEUCJPtoUTF8();
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    CharStep* StepperAt(const char* position, const char* end) const override;

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceToUnicode; }

private:
    const uint16_t* toUcs;  // direct index
    bool asciiSame;         // 21-7E map to themselves
};
