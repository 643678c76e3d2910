// WordReader: units end after one white-space byte.

#include "diff/word_reader.h"

#include "diff/diff_sequence.h"
#include "diff/unit_hash.h"

namespace {

bool IsWordEnd(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void WordReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    const auto* data = reinterpret_cast<const unsigned char*>(sequence->Data());
    const int64_t size = sequence->Size();
    int64_t start = 0;
    while (start < size) {
        int64_t end = start;
        uint32_t hash = 0;
        // The loop may take no byte at all: in "a  b" the second space follows a finished unit and
        // becomes one of its own, giving "a ", " " and "b".
        while (end < size && !IsWordEnd(data[end])) {
            hash = UnitHashStep(hash, data[end++]);
        }
        // Only the last unit can lack its white-space byte. That byte is hashed too, so a final
        // "b" differs from "b ".
        if (end < size) {
            hash = UnitHashStep(hash, data[end++]);
        }
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start = end;
    }
}
