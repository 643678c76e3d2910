// WClassReader: units are runs of one character class.

#include "diff/wclass_reader.h"

#include "diff/diff_sequence.h"
#include "diff/unit_hash.h"

namespace {

enum CharClass { Word, Space, Other, Return, LineFeed };

// Bytes from 0x80 count as Word, which keeps a multi-byte UTF-8 character inside one unit. The
// underscore falls to Other, so "a_b" makes three units.
CharClass ClassOf(unsigned char c) {
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return Word;
    }
    switch (c) {
        case ' ':
        case '\t':
        case '\v':
        case '\f':
            return Space;
        case '\r':
            return Return;
        case '\n':
            return LineFeed;
        default:
            return Other;
    }
}

}  // namespace

void WClassReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    const auto* data = reinterpret_cast<const unsigned char*>(sequence->Data());
    const int64_t size = sequence->Size();
    int64_t start = 0;
    while (start < size) {
        const CharClass kind = ClassOf(data[start]);
        int64_t end = start + 1;
        // An LF is not extended, so "\n\n" gives two units and each empty line can be matched by
        // itself.
        if (kind != LineFeed) {
            while (end < size && ClassOf(data[end]) == kind) {
                ++end;
            }
            // The loop above stops at the LF because its class differs, so it is taken in here.
            // "\r\r\n" becomes one unit, while "\r\ra" gives "\r\r" and then "a".
            if (kind == Return && end < size && data[end] == '\n') {
                ++end;  // CR ... CR LF is one unit
            }
        }
        const uint32_t hash = UnitHashBytes(0, data + start, static_cast<size_t>(end - start));
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start = end;
    }
}
