// Steppers and the UTF-8 validator over arbitrary bytes that are not
// NUL-terminated: no step leaves the range, every step moves, and the
// validator gives the same verdict over pieces as over the whole.
//
// Input: byte 0 picks the character set, byte 1 the piece size, the rest is
// stepped through.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charset/char_step.h"
#include "charset/charset_api.h"
#include "charset/charset_valid.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int charset = data[0] % CharSetApi::CsCount;
    const size_t piece = 1 + data[1] % 16;
    // An exact-size copy, so that reading one byte too far is seen.
    std::vector<char> bytes(data + 2, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();

    std::unique_ptr<CharStep> step(CharStep::Create(charset, begin, end));
    const char* at = begin;
    while (at < end) {
        const char* next = step->Advance();
        Check(next > at && next <= end && next == step->Position());
        at = next;
    }
    Check(step->Advance() == end);

    CharSetUTF8Valid whole;
    const char* stop = nullptr;
    const int verdict = whole.Check(begin, bytes.size(), &stop);
    Check(stop >= begin && stop <= end);
    CharSetUTF8Valid pieces;
    int last = CharSetValid::kValid;
    for (const char* p = begin; p < end; p += piece) {
        const size_t n =
            static_cast<size_t>(end - p) < piece ? static_cast<size_t>(end - p) : piece;
        last = pieces.Check(p, n, &stop);
        Check(stop >= p && stop <= p + n);
        if (last == CharSetValid::kInvalid) {
            break;
        }
    }
    Check(bytes.empty() || last == verdict);
    return 0;
}
