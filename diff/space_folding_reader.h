#pragma once
// Lines compared without regard to white space: a unit ends at LF, CR or
// CR LF; line ends are not hashed; spaces and tabs at the end of a line
// never count. In between, a run of them counts as one space when runs are
// kept, and not at all otherwise. DiffbReader and DiffwReader are its two
// forms.

#include "diff/sequencer.h"

class SpaceFoldingReader : public Sequencer {
public:
    bool Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const override;
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;

protected:
    explicit SpaceFoldingReader(bool keepRuns) : keepRuns_(keepRuns) {}

private:
    bool keepRuns_;
};
