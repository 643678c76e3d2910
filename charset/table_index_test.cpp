// The direct indexes answer exactly as the pair arrays they are built from.
#include <gtest/gtest.h>

#include "charset/table_index.h"
#include "charset/tables/mapping_tables.h"

namespace {

// Checks both directions for all 65536 keys, so gaps must answer 0xFFFD just as the binary search
// does. ASSERT stops at the first mismatch instead of printing thousands.
TEST(TableIndex, DoubleByteIndexesMatchTheLookup) {
    for (const DoubleByteSet set :
         {DoubleByteSet::ShiftJis, DoubleByteSet::EucJp, DoubleByteSet::Cp949, DoubleByteSet::Cp936,
          DoubleByteSet::Cp950}) {
        SCOPED_TRACE(static_cast<int>(set));
        const DoubleByteTable& table = DoubleByteTableFor(set);
        const uint16_t* toUcs = DoubleByteToUcsIndex(set);
        const uint16_t* fromUcs = DoubleByteFromUcsIndex(set);
        ASSERT_EQ(toUcs, DoubleByteToUcsIndex(set));  // built once
        // The counter is wider than the key: a uint16_t would wrap from FFFF to 0 and the loop
        // would not end.
        for (uint32_t key = 0; key < 0x10000; ++key) {
            const uint16_t k = static_cast<uint16_t>(key);
            ASSERT_EQ(toUcs[key], LookupPair(table.toUcs, table.toUcsCount, k)) << key;
            ASSERT_EQ(fromUcs[key], LookupPair(table.fromUcs, table.fromUcsCount, k)) << key;
        }
    }
}

TEST(TableIndex, SimpleIndexesMatchTheTables) {
    for (int t = 0; t < kSimpleTableCount; ++t) {
        SCOPED_TRACE(t);
        const SimpleTable& table = SimpleTableAt(t);
        const SimpleIndex& index = SimpleIndexFor(t);
        // Bytes below 128 are filled in without the table, so there is nothing to compare them
        // with.
        for (int b = 128; b < 256; ++b) {
            const bool defined = b >= table.firstByte && table.toUcs[b - table.firstByte] != 0xFFFD;
            EXPECT_EQ(index.toUtf8[b][0] != 0, defined) << b;
        }
        for (uint32_t v = 128; v < 0x10000; ++v) {
            const uint16_t byte =
                LookupPair(table.fromUcs, table.fromUcsCount, static_cast<uint16_t>(v));
            // The two sides mark a missing byte differently, 0 in the index and 0xFFFD in the
            // lookup.
            ASSERT_EQ(index.fromUcs[v], byte == 0xFFFD ? 0 : byte) << v;
        }
    }
}

}  // namespace
