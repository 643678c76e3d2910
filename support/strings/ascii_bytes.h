#pragma once
// Byte classes by explicit ASCII ranges: no locale, no <ctype.h>, so bytes
// 0x80 and above behave the same everywhere (never letters, digits, blanks).

namespace ascii {

inline bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');  // blank, \t \n \v \f \r
}

inline bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

inline bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

inline bool IsAlnum(unsigned char c) {
    return IsDigit(c) || IsUpper(c) || (c >= 'a' && c <= 'z');
}

inline bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c <= 0x7e;
}

// A-Z to a-z, every other byte unchanged.
inline unsigned char Fold(unsigned char c) {
    return IsUpper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The value of a hex digit of either case, or -1.
inline int HexValue(unsigned char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace ascii
