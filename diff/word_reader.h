#pragma once
// WordReader: words. A unit runs up to and including one white-space byte
// (space, tab, VT, FF, CR or LF); every byte is hashed.

#include "diff/sequencer.h"

class WordReader : public Sequencer {
public:
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
