// Setting rows of the tunable table from name=value texts.
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/tunables/tunable_table.h"

namespace {

// Rows are scanned by index: every row has a name, and the terminator is
// never reached by a lookup.
int FindRow(const char* name, size_t length) {
    for (int row = 0; row < TunableRowCount; ++row) {
        const char* rowName = TunableTable[row].name;
        if (std::strlen(rowName) == length && std::memcmp(rowName, name, length) == 0) {
            return row;
        }
    }
    return -1;
}

int64_t SaturatingMultiply(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    }
    return product;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional '-', decimal digits (none: 0), an optional k/K (times unit)
// and after it an optional m/M (times unit*unit); anything after is ignored.
// Computed in 64 bits, saturating, so that huge texts clamp instead of
// wrapping.
int64_t ParseValue(const char* p, const char* end, int64_t unit) {
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    for (; p < end && IsDigit(*p); ++p) {
        value = SaturatingMultiply(value, 10);
        const int digit = *p - '0';
        value = value > INT64_MAX - digit ? INT64_MAX : value + digit;
    }
    if (negative) {
        value = -value;
    }
    if (p < end && (*p == 'k' || *p == 'K')) {
        value = SaturatingMultiply(value, unit);
        ++p;
    }
    if (p < end && (*p == 'm' || *p == 'M')) {
        value = SaturatingMultiply(SaturatingMultiply(value, unit), unit);
    }
    return value;
}

// Clamps to the row's limits, then rounds up to its multiple; a rounded
// value above the maximum becomes the largest multiple within it.
int32_t FitToRow(const TunableRow& row, int64_t value) {
    if (value < row.min) {
        value = row.min;
    }
    if (value > row.max) {
        value = row.max;
    }
    const int64_t multiple = row.multiple > 1 ? row.multiple : 1;
    const int64_t remainder = value % multiple;
    if (remainder != 0) {
        value += remainder > 0 ? multiple - remainder : -remainder;
    }
    if (value > row.max) {
        const int64_t max = row.max;
        value = max - ((max % multiple) + multiple) % multiple;
    }
    return static_cast<int32_t>(value);
}

void StoreValue(TunableRow& row, int32_t value) {
    if (row.isSet == 0) {
        row.saved = row.value;
    }
    row.value = value;
    row.isSet = 1;
}

// Trace output must appear at once and interleave with other output in
// order. Flushed first: setvbuf is only defined before other use of the
// stream.
void UnbufferStdout() {
    static std::atomic<bool> done{false};
    if (!done.exchange(true)) {
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

}  // namespace

int IsTunableName(const char* text, int32_t length) {
    if (text == nullptr || length < 0) {
        return 0;
    }
    return FindRow(text, static_cast<size_t>(length)) >= 0 ? 1 : 0;
}

int IsTunableName(const char* text) {
    return text == nullptr ? 0 : FindRow(text, std::strlen(text)) >= 0 ? 1 : 0;
}

void ApplyTunableList(const char* text, int32_t length) {
    if (text == nullptr || length <= 0) {
        return;
    }
    const char* p = text;
    const char* const end = text + length;
    while (p < end) {
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', end - p));
        if (itemEnd == nullptr) {
            itemEnd = end;
        }
        const char* nameEnd = static_cast<const char*>(std::memchr(p, '=', itemEnd - p));
        const char* valueStart = nameEnd == nullptr ? itemEnd : nameEnd + 1;
        if (nameEnd == nullptr) {
            nameEnd = itemEnd;
        }
        const int row = FindRow(p, static_cast<size_t>(nameEnd - p));
        if (row >= 0) {
            TunableRow& target = TunableTable[row];
            StoreValue(target, FitToRow(target, ParseValue(valueStart, itemEnd, target.unit)));
        }
        p = itemEnd == end ? end : itemEnd + 1;
    }
    UnbufferStdout();
}

void ApplyTunableList(const char* text) {
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        ApplyTunableList(text, length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length));
    }
}

void ApplyTunableSetting(const char* text) {
    if (text == nullptr) {
        return;
    }
    if (std::strchr(text, '=') != nullptr) {
        ApplyTunableList(text);
    } else {
        // The C library's conversion, which saturates instead of wrapping.
        const int64_t level = std::strtol(text, nullptr, 10);
        for (int row = 0; row < DebugCategoryCount; ++row) {
            StoreValue(TunableTable[row], FitToRow(TunableTable[row], level));
        }
    }
    UnbufferStdout();
}
