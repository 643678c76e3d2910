#pragma once
// Where the compiled-in tables knowingly differ from the C library's iconv.
// mapping_tables_test.cpp fails on any difference not listed here, so each
// entry is a decision, with its reason.

#include <cstdint>

enum class DifferenceKind {
    ToUcs,          // decoding the codes first..last
    FromUcs,        // encoding the Unicode values first..last
    ToUcsByRule,    // as ToUcs, FromUcs, but the converters compute these
    FromUcsByRule,  // by rule: the test checks the rule against iconv
    OneWay,         // the table's codes for the values first..last decode
                    // to other values (encoder fallbacks): no round trip
};

struct AcceptedDifference {
    const char* table;  // table name as the test names it
    DifferenceKind kind;
    uint32_t first;
    uint32_t last;
    const char* reason;
};

inline constexpr AcceptedDifference kAcceptedDifferences[] = {
    // Mac OS Roman is Apple's published table, not the C library's variant.
    {"MacOsRoman", DifferenceKind::ToUcs, 0xC6, 0xC6,
     "Apple maps C6 to U+2206 INCREMENT; the C library to U+0394"},
    {"MacOsRoman", DifferenceKind::ToUcs, 0xF0, 0xF0,
     "Apple maps F0 to U+F8FF (Apple logo); the C library to U+E01E"},
    {"MacOsRoman", DifferenceKind::FromUcs, 0x0394, 0x0394,
     "only the C library's variant has U+0394 at C6"},
    {"MacOsRoman", DifferenceKind::FromUcs, 0x2206, 0x2206,
     "U+2206 is C6 in Apple's table; the C library has no byte for it"},
    {"MacOsRoman", DifferenceKind::FromUcs, 0xE01E, 0xE01E,
     "only the C library's variant has U+E01E at F0"},
    {"MacOsRoman", DifferenceKind::FromUcs, 0xF8FF, 0xF8FF,
     "U+F8FF is F0 in Apple's table; the C library has no byte for it"},

    // The ISO 8859 tables start at A0; bytes 80-9F are not characters of
    // these sets here, where the C library reads them as C1 controls.
    {"Iso8859_15", DifferenceKind::ToUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_15", DifferenceKind::FromUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_5", DifferenceKind::ToUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_5", DifferenceKind::FromUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_7", DifferenceKind::ToUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_7", DifferenceKind::FromUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_2", DifferenceKind::ToUcs, 0x80, 0x9F, "C1 controls left unmapped"},
    {"Iso8859_2", DifferenceKind::FromUcs, 0x80, 0x9F, "C1 controls left unmapped"},

    // Shift-JIS (from CP932).
    {"ShiftJis", DifferenceKind::ToUcsByRule, 0xF040, 0xF9FC,
     "user-defined area F040-F9FC maps to U+E000-U+E757 by rule"},
    {"ShiftJis", DifferenceKind::FromUcsByRule, 0xE000, 0xE757,
     "U+E000-U+E757 map back into the user-defined area by rule"},
    {"ShiftJis", DifferenceKind::FromUcs, 0x00A5, 0x00A5,
     "no yen sign onto 5C: it would become the path separator"},
    {"ShiftJis", DifferenceKind::FromUcs, 0x203E, 0x203E, "no overline onto the ASCII tilde 7E"},
    {"ShiftJis", DifferenceKind::OneWay, 0x00A2, 0x00A3,
     "encoder fallback to 8191/8192, which decode as U+FFE0/U+FFE1"},
    {"ShiftJis", DifferenceKind::OneWay, 0x00AC, 0x00AC,
     "encoder fallback to 81CA, which decodes as U+FFE2"},
    {"ShiftJis", DifferenceKind::OneWay, 0x2014, 0x2014,
     "encoder fallback to 815C, which decodes as U+2015"},
    {"ShiftJis", DifferenceKind::OneWay, 0x2016, 0x2016,
     "encoder fallback to 8161, which decodes as U+2225"},
    {"ShiftJis", DifferenceKind::OneWay, 0x2212, 0x2212,
     "encoder fallback to 817C, which decodes as U+FF0D"},
    {"ShiftJis", DifferenceKind::OneWay, 0x301C, 0x301C,
     "encoder fallback to 8160, which decodes as U+FF5E"},

    // EUC-JP (from EUC-JP-MS). JIS X 0212 codes are the bytes after 8F
    // minus 0x8080.
    {"EucJp", DifferenceKind::ToUcsByRule, 0xF5A1, 0xFEFE,
     "user-defined rows F5-FE map to U+E000-U+E3AB by rule"},
    {"EucJp", DifferenceKind::ToUcsByRule, 0x7521, 0x7E7E,
     "user-defined rows 8F F5-FE map to U+E3AC-U+E757 by rule"},
    {"EucJp", DifferenceKind::FromUcsByRule, 0xE000, 0xE757,
     "U+E000-U+E757 map back into the user-defined rows by rule"},
    {"EucJp", DifferenceKind::FromUcs, 0x0080, 0x009F,
     "the encoder writes C1 controls as bare bytes 80-9F, which are no codes of the set"},
    {"EucJp", DifferenceKind::FromUcs, 0x00A5, 0x00A5,
     "no yen sign onto 5C: it would become the path separator"},
    {"EucJp", DifferenceKind::FromUcs, 0x203E, 0x203E, "no overline onto the ASCII tilde 7E"},
    {"EucJp", DifferenceKind::OneWay, 0x00A2, 0x00A3,
     "encoder fallback to A1F1/A1F2, which decode as U+FFE0/U+FFE1"},
    {"EucJp", DifferenceKind::OneWay, 0x00A6, 0x00A6,
     "encoder fallback to 8F A2C3, which decodes as U+FFE4"},
    {"EucJp", DifferenceKind::OneWay, 0x00AC, 0x00AC,
     "encoder fallback to A2CC, which decodes as U+FFE2"},
    {"EucJp", DifferenceKind::OneWay, 0x2014, 0x2014,
     "encoder fallback to A1BD, which decodes as U+2015"},
    {"EucJp", DifferenceKind::OneWay, 0x2016, 0x2016,
     "encoder fallback to A1C2, which decodes as U+2225"},
    {"EucJp", DifferenceKind::OneWay, 0x2212, 0x2212,
     "encoder fallback to A1DD, which decodes as U+FF0D"},
    {"EucJp", DifferenceKind::OneWay, 0x301C, 0x301C,
     "encoder fallback to A1C1, which decodes as U+FF5E"},

    // CP950: the published table has neither a single 80 nor the C library's
    // user-defined codes.
    {"Cp950", DifferenceKind::ToUcs, 0x80, 0x80, "single byte 80 is not in code page 950"},
    {"Cp950", DifferenceKind::ToUcs, 0xC6A1, 0xC6FE,
     "user-defined codes C6A1-C6FE (Private Use Area in the C library)"},
    {"Cp950", DifferenceKind::FromUcs, 0x0080, 0x0080, "single byte 80 is not in code page 950"},
    {"Cp950", DifferenceKind::FromUcs, 0xF6B1, 0xF848,
     "Private Use Area values of the C library's user-defined codes C6A1-C8FE"},
};
