#pragma once
// WClassReader: character classes. A unit is a run of bytes of one class
// (letters and digits with every byte from 0x80, white space, other
// characters, CR); an LF is a unit of its own together with the CRs right
// before it. Every byte is hashed.

#include "diff/sequencer.h"

class WClassReader : public Sequencer {
public:
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
