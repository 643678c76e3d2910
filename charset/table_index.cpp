/*
 * Expands the sorted pair arrays into flat arrays indexed by code or value, one per table and
 * direction. The accessors pick a static slot, and the slot's once_flag lets the first caller
 * build it while others wait. Later calls return the same array, so callers may keep the pointer
 * or reference.
 */
#include "charset/table_index.h"

#include <memory>
#include <mutex>

#include "charset/utf8_codec.h"

namespace {

constexpr int kSetCount = static_cast<int>(DoubleByteSet::Cp950) + 1;

struct DoubleByteIndex {
    std::once_flag once;
    std::unique_ptr<uint16_t[]> values;
};

// Where keys repeat, the first pair wins, as with LookupPair.
std::unique_ptr<uint16_t[]> BuildIndex(const CodePair* pairs, size_t count) {
    auto values = std::make_unique<uint16_t[]>(65536);
    auto set = std::make_unique<bool[]>(65536);
    for (size_t i = 0; i < 65536; ++i) {
        values[i] = 0xFFFD;
    }
    for (size_t i = 0; i < count; ++i) {
        // The flags are separate from the values because a pair may itself map to 0xFFFD and must
        // still count as first.
        if (!set[pairs[i].from]) {
            set[pairs[i].from] = true;
            values[pairs[i].from] = pairs[i].to;
        }
    }
    return values;
}

const uint16_t* IndexFor(DoubleByteSet set, bool toUcs) {
    static DoubleByteIndex indexes[2][kSetCount];
    const int i = static_cast<int>(set);
    // Null is returned for a value outside the enum, before it can index the slots.
    if (i < 0 || i >= kSetCount) {
        return nullptr;
    }
    DoubleByteIndex& index = indexes[toUcs ? 0 : 1][i];
    std::call_once(index.once, [&] {
        const DoubleByteTable& table = DoubleByteTableFor(set);
        index.values = toUcs ? BuildIndex(table.toUcs, table.toUcsCount)
                             : BuildIndex(table.fromUcs, table.fromUcsCount);
    });
    return index.values.get();
}

struct SimpleSlot {
    std::once_flag once;
    std::unique_ptr<SimpleIndex> index;
};

std::unique_ptr<SimpleIndex> BuildSimple(const SimpleTable& table) {
    auto index = std::make_unique<SimpleIndex>();
    for (int b = 0; b < 256; ++b) {
        uint8_t* form = index->toUtf8[b];
        form[0] = 0;
        if (b < 128) {
            form[0] = 1;
            form[1] = static_cast<uint8_t>(b);
        } else if (b >= table.firstByte && table.toUcs[b - table.firstByte] != 0xFFFD) {
            // A 16-bit value takes at most three UTF-8 bytes, so it fits after the length: U+20AC
            // gives 3, E2, 82, AC.
            form[0] =
                static_cast<uint8_t>(utf8::Encode(table.toUcs[b - table.firstByte], form + 1));
        }
    }
    for (size_t i = 0; i < table.fromUcsCount; ++i) {
        const CodePair& pair = table.fromUcs[i];
        // make_unique zeroed the array, so 0 means that no pair has claimed this value yet.
        if (index->fromUcs[pair.from] == 0) {
            index->fromUcs[pair.from] = static_cast<uint8_t>(pair.to);
        }
    }
    return index;
}

}  // namespace

const uint16_t* DoubleByteToUcsIndex(DoubleByteSet set) {
    return IndexFor(set, true);
}

const uint16_t* DoubleByteFromUcsIndex(DoubleByteSet set) {
    return IndexFor(set, false);
}

const SimpleIndex& SimpleIndexFor(int table) {
    static SimpleSlot slots[kSimpleTableCount + 1];
    // Indexes out of range share the extra last slot; SimpleTableAt gives them the same empty
    // table, so it doesn't matter which one builds it.
    const int i = table >= 0 && table < kSimpleTableCount ? table : kSimpleTableCount;
    SimpleSlot& slot = slots[i];
    std::call_once(slot.once, [&] { slot.index = BuildSimple(SimpleTableAt(table)); });
    return *slot.index;
}
