#pragma once
// DiffwReader: lines ignoring all white space. Units end as for DiffbReader;
// spaces, tabs and line ends are neither hashed nor compared.

#include "diff/sequencer.h"

class DiffwReader : public Sequencer {
public:
    bool Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const override;
    void Load(DiffSequence* sequence, ErrorInfo* e) const override;
};
