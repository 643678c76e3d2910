// Sequencer: the byte-for-byte equality and the reader factory.

#include "diff/sequencer.h"

#include <cstring>

#include "diff/diff_flags.h"
#include "diff/diff_sequence.h"
#include "diff/diffb_reader.h"
#include "diff/diffl_reader.h"
#include "diff/diffw_reader.h"
#include "diff/line_reader.h"
#include "diff/wclass_reader.h"
#include "diff/word_reader.h"

bool Sequencer::Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const {
    // The lengths are compared first, so memcmp runs only over a count of bytes that both units
    // have.
    const int64_t length = a.UnitLength(i);
    return length == b.UnitLength(j) &&
           std::memcmp(a.UnitText(i), b.UnitText(j), static_cast<size_t>(length)) == 0;
}

void Sequencer::LoadPiece(DiffSequence* sequence, int64_t* loaded, int64_t, bool final,
                          ErrorInfo* e) const {
    // Nothing is cut before the final call, so a unit is never split because the rest of it, such
    // as the LF after a CR, had yet to arrive. A nonzero *loaded marks the sequence as done and
    // keeps a repeated final call from adding its units twice.
    if (final && *loaded == 0) {
        Load(sequence, e);
        *loaded = sequence->Size();
    }
}

std::unique_ptr<Sequencer> Sequencer::Make(int kind) {
    switch (kind) {
        case DiffReaderWords:
            return std::make_unique<WordReader>();
        case DiffReaderLineEnds:
            return std::make_unique<DifflReader>();
        case DiffReaderSpaceRuns:
            return std::make_unique<DiffbReader>();
        case DiffReaderNoSpace:
            return std::make_unique<DiffwReader>();
        case DiffReaderClasses:
            return std::make_unique<WClassReader>();
        // Plain lines are the fallback, so the result is never null.
        default:
            return std::make_unique<LineReader>();
    }
}
