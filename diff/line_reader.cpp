// LineReader: units end after LF.

#include "diff/line_reader.h"

#include <cstring>

#include "diff/diff_sequence.h"
#include "diff/unit_hash.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The bytes of the next line from p (LF included) and their hash, looking
// at eight bytes a step: no call per line, one pass over the bytes.
size_t HashLine(const unsigned char* p, size_t room, uint32_t* hash) {
    uint32_t h = 0;
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (i + 8 <= room) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        const uint64_t x = word ^ (kOnes * '\n');
        const uint64_t lf = (x - kOnes) & ~x & kHighs;  // exact for the lowest LF
        if (lf != 0) {
            const size_t n = static_cast<size_t>(__builtin_ctzll(lf)) / 8 + 1;
            *hash = UnitHashBytes(h, p + i, n);
            return i + n;
        }
        h = UnitHashBytes(h, p + i, 8);
        i += 8;
    }
#endif
    const void* lf = std::memchr(p + i, '\n', room - i);
    const size_t end =
        lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : room;
    *hash = UnitHashBytes(h, p + i, end - i);
    return end;
}

}  // namespace

void LineReader::Load(DiffSequence* sequence, ErrorInfo* e) const {
    int64_t loaded = 0;
    LoadPiece(sequence, &loaded, 0, true, e);
}

void LineReader::LoadPiece(DiffSequence* sequence, int64_t* loaded, int64_t fresh, bool final,
                           ErrorInfo* e) const {
    const auto* data = reinterpret_cast<const unsigned char*>(sequence->Data());
    int64_t end = sequence->Size();
    if (!final) {
        // Up to the last LF; only the fresh bytes can hold one, since the
        // line before them was still open.
        const int64_t from = fresh > *loaded ? fresh : *loaded;
        const void* lf =
            from < end ? memrchr(data + from, '\n', static_cast<size_t>(end - from)) : nullptr;
        if (lf == nullptr) {
            return;
        }
        end = static_cast<const unsigned char*>(lf) - data + 1;
    }
    int64_t start = *loaded;
    while (start < end) {
        uint32_t hash;
        const size_t length = HashLine(data + start, static_cast<size_t>(end - start), &hash);
        if (!sequence->AddUnit(hash, start, e)) {
            return;
        }
        start += static_cast<int64_t>(length);
    }
    *loaded = start;
}
