#pragma once
// Views built on the stack: over a constant C string, over the decimal text
// of an integer, and over a numbered name such as "code3". The last two hold
// their bytes inside themselves, so they are neither copied nor moved.

#include <cstdint>
#include <cstring>

#include "support/strings/str_ptr.h"

// A view of a constant C string; a null pointer reads as the empty text.
class StrLiteral : public StrPtr {
public:
    explicit StrLiteral(const char* s)
        : StrPtr(s ? s : "", s ? static_cast<int32_t>(std::strlen(s)) : 0) {}
};

// The decimal text of a signed 64-bit integer (32-bit values sign-extend),
// right-aligned in a 24-byte buffer whose last byte is the NUL.
class StrInt : public StrPtr {
public:
    explicit StrInt(int64_t value);

    StrInt(const StrInt&) = delete;
    StrInt& operator=(const StrInt&) = delete;

private:
    char buffer[24];
};

// A name followed by the decimal text of an index: ("code", 3) is "code3".
// Name, digits and NUL fit in 64 bytes: a longer name is cut short so that
// the digits always stay whole.
class StrIndexedName : public StrPtr {
public:
    static constexpr int kBufferSize = 64;

    StrIndexedName(const StrPtr& name, int64_t index);
    StrIndexedName(const char* name, int64_t index);

    StrIndexedName(const StrIndexedName&) = delete;
    StrIndexedName& operator=(const StrIndexedName&) = delete;

private:
    void Build(const char* name, int32_t nameLength, int64_t index);

    char buffer[kBufferSize];
};
