#pragma once
// DiffbReader: lines ignoring amounts of white space. A unit ends at LF, CR
// or CR LF; line ends are not hashed, a run of spaces and tabs counts as one
// space, and not at all at the end of the line.

#include "diff/space_folding_reader.h"

class DiffbReader : public SpaceFoldingReader {
public:
    DiffbReader() : SpaceFoldingReader(true) {}
};
