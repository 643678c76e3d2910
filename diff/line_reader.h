#pragma once
// LineReader: lines. A unit runs up to and including LF (the last one may
// lack it); every byte is hashed.

#include "diff/sequencer.h"

class LineReader : public Sequencer {
public:
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
    // Lines are cut as soon as their LF has arrived.
    void LoadPiece(DiffSequence* sequence, int64_t* loaded, int64_t fresh, bool final,
                   ErrorInfo* e) const override;
};
