/*
 * Holds the mapping data as constant arrays and hands out references to small descriptors that
 * point into them. A caller gets a descriptor by index or enum value, then passes one of its pair
 * arrays with its count to LookupPair. An index or set out of range yields an empty descriptor
 * instead of an error, so callers can run the same lookup code on it.
 */
#include "charset/tables/mapping_tables.h"

#include <array>
#include <iterator>

// The data comes from the files that generate_tables.py writes; each is
// committed, so the build never depends on the machine's conversion modules.

namespace {

#include "charset/tables/simple_tables.inc"

// The include is pasted between the braces, so the data file may hold only initializer entries, in
// ascending order of `from` as LookupPair needs.
const CodePair kShiftJisToUcs[] = {
#include "charset/tables/shift_jis_to_ucs.inc"
};
const CodePair kShiftJisFromUcs[] = {
#include "charset/tables/shift_jis_from_ucs.inc"
};
const CodePair kEucJpToUcs[] = {
#include "charset/tables/euc_jp_to_ucs.inc"
};
const CodePair kEucJpFromUcs[] = {
#include "charset/tables/euc_jp_from_ucs.inc"
};
const CodePair kCp949ToUcs[] = {
#include "charset/tables/cp949_to_ucs.inc"
};
const CodePair kCp949FromUcs[] = {
#include "charset/tables/cp949_from_ucs.inc"
};
const CodePair kCp936ToUcs[] = {
#include "charset/tables/cp936_to_ucs.inc"
};
const CodePair kCp936FromUcs[] = {
#include "charset/tables/cp936_from_ucs.inc"
};
const CodePair kCp950ToUcs[] = {
#include "charset/tables/cp950_to_ucs.inc"
};
const CodePair kCp950FromUcs[] = {
#include "charset/tables/cp950_from_ucs.inc"
};

// A table added without raising the constant, or the reverse, stops the build here rather than
// leaving an index without an entry.
static_assert(std::size(kSimpleTables) == static_cast<size_t>(kSimpleTableCount),
              "one entry per single-byte table");

// Returned for an index outside the tables: every byte from 128 up is
// undefined and no value has a byte, so a wrong index fails conversions
// instead of producing another code page's text.
constexpr std::array<uint16_t, 128> AllUndefined() {
    std::array<uint16_t, 128> values{};
    for (uint16_t& value : values) {
        value = 0xFFFD;
    }
    return values;
}
constexpr std::array<uint16_t, 128> kAllUndefined = AllUndefined();
// With firstByte 128, the 128 entries cover bytes 128 to 255. The null pair array goes with count
// 0, which LookupPair does not read.
const SimpleTable kNoSimpleTable = {128, kAllUndefined.data(), nullptr, 0};

// Indexed by DoubleByteSet.
const DoubleByteTable kDoubleByteTables[] = {
    {kShiftJisToUcs, std::size(kShiftJisToUcs), kShiftJisFromUcs, std::size(kShiftJisFromUcs)},
    {kEucJpToUcs, std::size(kEucJpToUcs), kEucJpFromUcs, std::size(kEucJpFromUcs)},
    {kCp949ToUcs, std::size(kCp949ToUcs), kCp949FromUcs, std::size(kCp949FromUcs)},
    {kCp936ToUcs, std::size(kCp936ToUcs), kCp936FromUcs, std::size(kCp936FromUcs)},
    {kCp950ToUcs, std::size(kCp950ToUcs), kCp950FromUcs, std::size(kCp950FromUcs)},
};

static_assert(std::size(kDoubleByteTables) == static_cast<size_t>(DoubleByteSet::Cp950) + 1,
              "one entry per DoubleByteSet");

const DoubleByteTable kNoDoubleByteTable = {nullptr, 0, nullptr, 0};

}  // namespace

const SimpleTable& SimpleTableAt(int index) {
    if (index < 0 || index >= kSimpleTableCount) {
        return kNoSimpleTable;
    }
    return kSimpleTables[index];
}

const DoubleByteTable& DoubleByteTableFor(DoubleByteSet set) {
    // The conversion to an unsigned type turns a negative value into a huge one, so the single
    // comparison below catches both ends.
    size_t index = static_cast<size_t>(set);
    if (index >= std::size(kDoubleByteTables)) {
        return kNoDoubleByteTable;
    }
    return kDoubleByteTables[index];
}

uint16_t LookupPair(const CodePair* pairs, size_t count, uint16_t from) {
    size_t low = 0;
    size_t high = count;
    // Pairs before low are smaller than the key and those from high on are not, so the loop ends
    // at the first possible match. For 0x41 among 0, 0x41, 0x1234, 0xFFFF, mid goes 2, 1, 0 and
    // low ends at 1.
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (pairs[mid].from < from) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // low equals count when the key is above every pair, or when there are none; testing it first
    // avoids reading past the end.
    if (low < count && pairs[low].from == from) {
        return pairs[low].to;
    }
    return 0xFFFD;
}
