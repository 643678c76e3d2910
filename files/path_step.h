#pragma once
// Stepping through a file name one character at a time in its character
// set, so that a trail byte equal to "\" (Shift-JIS 95 5C, Big5 B3 5C, GBK
// 81 5C) is never taken for a separator and ASCII case folding never touches
// half of a double-byte character.
//
// A lead byte takes the bytes after it only while they are valid trail bytes
// of its encoding: "/", ".", ":" and NUL never are, so they always stand as
// characters of their own, exactly as the kernel sees them.

// Not the general CharStep: Shift-JIS takes the converter's lead ranges
// (81-9F and E0-FC), so that the extended rows (FA 5C) are stepped too, and
// trail bytes are checked; and a path is stepped without an allocation.

class PathStep {
public:
    // A character-set id (CharSetApi): UTF-8 for utf8, double bytes for
    // shiftjis, eucjp, cp949, cp936 and cp950, single bytes for the rest.
    explicit PathStep(int charset);

    // Bytes of the character that starts at p: at least 1, never past end
    // (p < end).
    int CharLen(const char* p, const char* end) const {
        if (kind_ == Single || static_cast<unsigned char>(*p) < 0x80) {
            return 1;
        }
        return MultiByteLen(reinterpret_cast<const unsigned char*>(p),
                            reinterpret_cast<const unsigned char*>(end));
    }

    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

    // True when the last character of [p, p + n) is a separator.
    bool EndsWithSeparator(const char* p, int n) const;

private:
    enum Kind { Single, Utf8, ShiftJis, EucJp, Cp949, DoubleByteCn };

    int MultiByteLen(const unsigned char* p, const unsigned char* end) const;

    Kind kind_;
};

// True when [p, p + n) is well-formed UTF-8: shortest forms, no surrogates,
// nothing above U+10FFFF.
bool IsWellFormedUtf8(const char* p, int n);
