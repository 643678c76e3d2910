// DifflReader: lines with any of the three line ends.

#include "diff/diffl_reader.h"

#include <cstring>

#include "diff/diff_sequence.h"
#include "diff/line_end.h"
#include "diff/unit_hash.h"

// Line ends are cut off both units before comparing, so "ab\r\n" and "ab\n" both have length 2 and
// are equal.
bool DifflReader::Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const {
    const int64_t la = LineContentLength(a.UnitText(i), a.UnitLength(i));
    const int64_t lb = LineContentLength(b.UnitText(j), b.UnitLength(j));
    return la == lb && std::memcmp(a.UnitText(i), b.UnitText(j), static_cast<size_t>(la)) == 0;
}

void DifflReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    const auto* data = reinterpret_cast<const unsigned char*>(sequence->Data());
    const int64_t size = sequence->Size();
    int64_t start = 0;
    while (start < size) {
        int64_t content;
        const int64_t end = LineEndAfter(data, start, size, &content);
        uint32_t hash = UnitHashBytes(0, data + start, static_cast<size_t>(content - start));
        // The LF goes in whatever the line end was, or when there was none, so units that Equal
        // accepts share a hash. A last line "x" and a line "x\r\n" both give 120 * 293 + 10 =
        // 35170.
        hash = UnitHashStep(hash, '\n');
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start = end;
    }
}
