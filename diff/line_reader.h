#pragma once
// LineReader: lines. A unit runs up to and including LF (the last one may
// lack it); every byte is hashed.

#include "diff/sequencer.h"

class LineReader : public Sequencer {
public:
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
