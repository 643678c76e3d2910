#pragma once
// DiffwReader: lines ignoring all white space. Units end as for DiffbReader;
// spaces, tabs and line ends are neither hashed nor compared.

#include "diff/space_folding_reader.h"

class DiffwReader : public SpaceFoldingReader {
public:
    DiffwReader() : SpaceFoldingReader(false) {}
};
