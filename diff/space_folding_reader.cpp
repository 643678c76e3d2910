/*
 * Cuts text into lines and hashes and compares them through SpaceCursor. Load hashes the bytes the
 * cursor yields for a line without its end, and Equal walks two such cursors side by side. Both
 * must pass the same keepRuns_, or equal lines could get different hashes.
 */
#include "diff/space_folding_reader.h"

#include "diff/diff_sequence.h"
#include "diff/line_end.h"
#include "diff/space_cursor.h"
#include "diff/unit_hash.h"

bool SpaceFoldingReader::Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const {
    SpaceCursor x(a.UnitText(i), LineContentLength(a.UnitText(i), a.UnitLength(i)), keepRuns_);
    SpaceCursor y(b.UnitText(j), LineContentLength(b.UnitText(j), b.UnitLength(j)), keepRuns_);
    for (;;) {
        const int c = x.Next();
        // A line that ends first yields -1 against a byte and differs here.
        if (c != y.Next()) {
            return false;
        }
        if (c < 0) {
            return true;
        }
    }
}

void SpaceFoldingReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    const char* data = sequence->Data();
    const int64_t size = sequence->Size();
    int64_t start = 0;
    while (start < size) {
        int64_t content;
        const int64_t end =
            LineEndAfter(reinterpret_cast<const unsigned char*>(data), start, size, &content);
        SpaceCursor cursor(data + start, content - start, keepRuns_);
        uint32_t hash = 0;
        // "a \t b " is hashed as "a b" when runs are kept and as "ab" otherwise.
        for (int c = cursor.Next(); c >= 0; c = cursor.Next()) {
            hash = UnitHashStep(hash, static_cast<unsigned char>(c));
        }
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start = end;
    }
}
