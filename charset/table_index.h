#pragma once
// Direct-index views of the mapping tables, so that converting a character
// costs one array read instead of a binary search. Each view is built from
// the sorted pair arrays (the data of record) on first use and kept for the
// process; building is thread-safe. A view gives exactly what LookupPair
// gives for every key.

#include <cstdint>

#include "charset/tables/mapping_tables.h"

// 65536 entries each, 0xFFFD where the table has no pair.
const uint16_t* DoubleByteToUcsIndex(DoubleByteSet set);
const uint16_t* DoubleByteFromUcsIndex(DoubleByteSet set);

struct SimpleIndex {
    // The UTF-8 form of every byte: [0] is its length (0: the byte is not a
    // character of the set), [1..3] its bytes.
    uint8_t toUtf8[256][4];
    // The byte of every value from 128 up (0: none).
    uint8_t fromUcs[65536];
};
const SimpleIndex& SimpleIndexFor(int table);
