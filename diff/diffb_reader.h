#pragma once
// DiffbReader: lines ignoring amounts of white space. A unit ends at LF, CR
// or CR LF; line ends are not hashed, a run of spaces and tabs counts as one
// space, and not at all at the end of the line.

#include "diff/sequencer.h"

class DiffbReader : public Sequencer {
public:
    bool Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const override;
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
