#pragma once
// Small comparisons the call-back handlers make on received values.

#include <cstring>

#include "support/strings/str_ptr.h"

// The exact bytes of text.
inline bool SameText(const StrPtr& value, const char* text) {
    const size_t n = std::strlen(text);
    return static_cast<size_t>(value.Len()) == n && std::memcmp(value.Chars(), text, n) == 0;
}
