#pragma once
// A view of bytes with an explicit length. It owns nothing; the bytes stay
// valid only as long as their owner leaves them alone. Every view the library
// makes points at NUL-terminated storage, and the cased comparisons and the
// number conversions read up to that NUL rather than up to `length`.

#include <cstdint>

class StrPtr {
public:
    // An empty text (a static NUL byte, never written).
    StrPtr() : text(const_cast<char*>("")), length(0) {}
    StrPtr(char* t, int32_t len) : text(t), length(len) {}
    StrPtr(const char* t, int32_t len) : text(const_cast<char*>(t)), length(len) {}

    // Points the view elsewhere. A StrBuf hides this: it owns its text.
    void Set(char* t, int32_t len) {
        text = t;
        length = len;
    }
    void Set(const char* t, int32_t len) { Set(const_cast<char*>(t), len); }
    void Set(const StrPtr& s) { Set(s.text, s.length); }

    char* Chars() const { return text; }
    int32_t Len() const { return length; }

    // Decimal value of the text: leading white space, a sign, digits; 0 when
    // there are none. Saturates at INT32_MIN/INT32_MAX.
    int ToInt() const;
    // TextOps::ParseInt64 of the text (wraps on overflow).
    int64_t ToInt64() const;
    // TextOps::IsDecimal of the text.
    bool IsDecimal() const;

    // True when the last n bytes equal the n bytes at s exactly.
    bool EndsWith(const char* s, int32_t n) const;

    // Three-way comparison with the C string s under CaseMode; only the sign
    // is meaningful.
    int CompareCased(const char* s) const;
    // The same over at most Len() bytes of this text: 0 when they match the
    // start of s.
    int CompareCasedPrefix(const StrPtr& s) const;

protected:
    char* text;
    int32_t length;
};
