#pragma once
// DifflReader: lines whatever their line end. A unit ends at LF, at CR or at
// CR LF; the line end is hashed as LF, and a last line without one as if it
// had it. Units are equal when their bytes are, apart from the line end.

#include "diff/sequencer.h"

class DifflReader : public Sequencer {
public:
    bool Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const override;
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
