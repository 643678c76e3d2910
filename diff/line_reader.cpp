// LineReader: units end after LF.

#include "diff/line_reader.h"

#include <cstring>

#include "diff/diff_sequence.h"
#include "diff/unit_hash.h"

void LineReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    const char* data = sequence->Data();
    const int64_t size = sequence->Size();
    int64_t start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
        const int64_t end = lf ? static_cast<const char*>(lf) - data + 1 : size;
        const uint32_t hash = UnitHashBytes(0, reinterpret_cast<const unsigned char*>(data + start),
                                            static_cast<size_t>(end - start));
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start = end;
    }
}
