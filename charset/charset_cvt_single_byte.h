#pragma once
// The single-byte kinds: ISO 8859-1, computed, and the 15 table-driven code
// pages (tables/mapping_tables.h). Bytes below 128 are ASCII in all of them.

#include "charset/charset_cvt_utf.h"

struct SimpleIndex;

// UTF-8 to ISO 8859-1: besides ASCII only C2 xx and C3 xx.
class CharSetCvtUTF8to8859_1 : public CharSetCvtFromUTF8 {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

protected:
    int MapCode(unsigned int code) const override;
};

// ISO 8859-1 to UTF-8: every byte is a character.
class CharSetCvt8859_1toUTF8 : public CharSetCvt {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

protected:
    int MapCode(unsigned int code) const override;
};

// UTF-8 to a single-byte code page; characters without a byte are error 1.
class CharSetCvtUTF8toSimple : public CharSetCvtFromUTF8 {
public:
    explicit CharSetCvtUTF8toSimple(int table);
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    int Table() const { return table; }

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceFromUnicode; }

private:
    int table;
    const SimpleIndex* index;
};

// A single-byte code page to UTF-8; bytes the code page leaves undefined
// (or below its first mapped byte) are error 1.
class CharSetCvtSimpletoUTF8 : public CharSetCvt {
public:
    explicit CharSetCvtSimpletoUTF8(int table);
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    int Table() const { return table; }

protected:
    int MapCode(unsigned int code) const override;
    TraceStyle GetTraceStyle() const override { return kTraceToUnicode; }

private:
    int table;
    const SimpleIndex* index;
};
