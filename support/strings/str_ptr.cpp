#include "support/strings/str_ptr.h"

#include <cstring>

#include "support/strings/ascii_bytes.h"
#include "support/strings/case_mode.h"
#include "support/strings/text_ops.h"

namespace {

// The cased comparison of a with b, reading at most `limit` bytes of a (and
// stopping at its NUL). Running out of the limit means the two agree: 0.
int CompareCasedBounded(const unsigned char* a, const unsigned char* b, uint64_t limit) {
    uint64_t i = 0;
    while (i < limit && a[i] != 0 && a[i] == b[i]) {
        ++i;
    }
    if (i == limit) {
        return 0;
    }
    const int mode = CaseMode;
    if (mode == 0) {
        return a[i] - b[i];
    }
    uint64_t j = i;
    while (j < limit && a[j] != 0 && ascii::Fold(a[j]) == ascii::Fold(b[j])) {
        ++j;
    }
    if (j == limit) {
        return 0;
    }
    const int f = ascii::Fold(a[j]);
    const int g = ascii::Fold(b[j]);
    if (f != g || mode == 1) {
        return f - g;
    }
    // Mode 2, equal apart from case: ordered by the first exact difference.
    return a[i] - b[i];
}

}  // namespace

int StrPtr::ToInt() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (ascii::IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate the magnitude, stopping once it is past every int32 value.
    int64_t magnitude = 0;
    const int64_t cap = int64_t{INT32_MAX} + 1;
    for (; ascii::IsDigit(*p); ++p) {
        if (magnitude < cap) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    if (negative) {
        return magnitude >= cap ? INT32_MIN : static_cast<int>(-magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int>(magnitude);
}

int64_t StrPtr::ToInt64() const {
    return TextOps::ParseInt64(text);
}

bool StrPtr::IsDecimal() const {
    return TextOps::IsDecimal(text);
}

bool StrPtr::EndsWith(const char* s, int32_t n) const {
    if (n < 0 || length < n) {
        return false;
    }
    return n == 0 || std::memcmp(text + (length - n), s, static_cast<size_t>(n)) == 0;
}

int StrPtr::CompareCased(const char* s) const {
    return CompareCasedBounded(reinterpret_cast<const unsigned char*>(text),
                               reinterpret_cast<const unsigned char*>(s), UINT64_MAX);
}

int StrPtr::CompareCasedPrefix(const StrPtr& s) const {
    const uint64_t limit = length > 0 ? static_cast<uint64_t>(length) : 0;
    return CompareCasedBounded(reinterpret_cast<const unsigned char*>(text),
                               reinterpret_cast<const unsigned char*>(s.text), limit);
}
