#pragma once
// The mapping tables of the table-driven converters, generated once from
// published code-page mappings and compiled in (see generate_tables.py).

#include <cstddef>
#include <cstdint>

// One mapping, sorted by `from` within its table.
struct CodePair {
    uint16_t from;
    uint16_t to;
};

// A single-byte code page: bytes below 128 map to themselves, bytes from 128
// below firstByte are undefined, bytes from firstByte to 255 map through
// toUcs (0xFFFD where the code page leaves a byte undefined); fromUcs holds
// (Unicode value, byte) pairs sorted by value.
struct SimpleTable {
    int firstByte;  // 128, or 160 for the ISO 8859 tables
    const uint16_t* toUcs;  // 256 - firstByte entries
    const CodePair* fromUcs;
    size_t fromUcsCount;
};

// The 15 single-byte tables, by index:
//   0 IBM 437, 1 Mac OS Roman, 2 ISO 8859-15, 3 ISO 8859-5, 4 KOI8-R,
//   5 Windows 1251, 6 Windows 1252, 7 IBM 850, 8 IBM 858, 9 Windows 1253,
//   10 ISO 8859-7, 11 IBM 737, 12 Windows 1250, 13 IBM 852, 14 ISO 8859-2.
constexpr int kSimpleTableCount = 15;
const SimpleTable& SimpleTableAt(int index);

// A multi-byte set: codes are 16-bit (lead byte * 256 + trail byte, or the
// single byte). toUcs holds (code, Unicode value) pairs sorted by code;
// fromUcs holds (Unicode value, code) pairs sorted by value.
struct DoubleByteTable {
    const CodePair* toUcs;
    size_t toUcsCount;
    const CodePair* fromUcs;
    size_t fromUcsCount;
};

enum class DoubleByteSet { ShiftJis, EucJp, Cp949, Cp936, Cp950 };
const DoubleByteTable& DoubleByteTableFor(DoubleByteSet set);

// Binary search in pairs sorted by `from`; 0xFFFD when there is no pair.
uint16_t LookupPair(const CodePair* pairs, size_t count, uint16_t from);
