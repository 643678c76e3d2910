/*
 * Finds character boundaries in path bytes and checks UTF-8 strictly. The constructor reduces a
 * character set to a kind, which MultiByteLen uses to decide how many bytes belong together.
 * Stepping tolerates malformed text by taking fewer bytes, while IsWellFormedUtf8 rejects it.
 */
#include "files/path_step.h"

#include "charset/charset_api.h"

namespace {

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

}  // namespace

PathStep::PathStep(int charset) {
    switch (charset) {
        case CharSetApi::CsUtf8:
            kind_ = Utf8;
            break;
        case CharSetApi::CsShiftJis:
            kind_ = ShiftJis;
            break;
        case CharSetApi::CsEucJp:
            kind_ = EucJp;
            break;
        case CharSetApi::CsCp949:
            kind_ = Cp949;
            break;
        // The two sets share one kind because the same lead and trail ranges are applied to both.
        case CharSetApi::CsCp936:
        case CharSetApi::CsCp950:
            kind_ = DoubleByteCn;
            break;
        default:
            kind_ = Single;
            break;
    }
}

// CharLen calls this only for a lead byte of 0x80 or more. A lead without valid trail bytes counts
// as one byte, so stepping still advances.
int PathStep::MultiByteLen(const unsigned char* p, const unsigned char* end) const {
    const unsigned char lead = p[0];
    const long room = end - p;
    switch (kind_) {
        case Utf8: {
            int want = 1;
            if (InRange(lead, 0xC0, 0xDF)) {
                want = 2;
            } else if (InRange(lead, 0xE0, 0xEF)) {
                want = 3;
            } else if (InRange(lead, 0xF0, 0xF7)) {
                want = 4;
            } else if (InRange(lead, 0xF8, 0xFB)) {
                want = 5;
            } else if (InRange(lead, 0xFC, 0xFD)) {
                want = 6;
            }
            int n = 1;
            // Stops at the first byte that is no continuation: E3 81 2F gives 2, leaving the "/"
            // to stand alone. The 5- and 6-byte forms are stepped as well, though IsWellFormedUtf8
            // refuses them.
            while (n < want && n < room && InRange(p[n], 0x80, 0xBF)) {
                ++n;
            }
            return n;
        }
        case ShiftJis:
            // The converter's lead ranges, so that the extended rows (FA 5C)
            // are stepped too.
            if ((InRange(lead, 0x81, 0x9F) || InRange(lead, 0xE0, 0xFC)) && room >= 2 &&
                (InRange(p[1], 0x40, 0x7E) || InRange(p[1], 0x80, 0xFC))) {
                return 2;
            }
            return 1;
        case EucJp:
            // 8F starts a three-byte character. If either trail byte is wrong, only the lead is
            // taken, and the next byte is examined afresh.
            if (lead == 0x8F) {
                if (room >= 3 && InRange(p[1], 0xA1, 0xFE) && InRange(p[2], 0xA1, 0xFE)) {
                    return 3;
                }
                return 1;
            }
            if ((lead == 0x8E || InRange(lead, 0xA1, 0xFE)) && room >= 2 &&
                InRange(p[1], 0xA1, 0xFE)) {
                return 2;
            }
            return 1;
        case Cp949:
            // The trail ranges leave out 5C, so a backslash after a lead byte remains a separator.
            // C9 is not accepted as a lead and steps as a single byte.
            if (InRange(lead, 0x81, 0xFD) && lead != 0xC9 && room >= 2 &&
                (InRange(p[1], 0x41, 0x5A) || InRange(p[1], 0x61, 0x7A) ||
                 InRange(p[1], 0x81, 0xFE))) {
                return 2;
            }
            return 1;
        case DoubleByteCn:
            if (InRange(lead, 0x81, 0xFE) && room >= 2 &&
                (InRange(p[1], 0x40, 0x7E) || InRange(p[1], 0x80, 0xFE))) {
                return 2;
            }
            return 1;
        case Single:
            break;
    }
    return 1;
}

bool PathStep::EndsWithSeparator(const char* p, int n) const {
    if (n <= 0 || !IsSeparator(p[n - 1])) {
        return false;
    }
    if (kind_ == Single) {
        return true;
    }
    // Multibyte text steps forwards only: find where the last character
    // starts.
    const char* end = p + n;
    const char* last = p;
    for (const char* q = p; q < end; q += CharLen(q, end)) {
        last = q;
    }
    // The final byte is a separator only if a character starts there. In Shift-JIS, 64 95 5C has
    // its last start at index 1, not 2, so the result is false; 64 5C gives true.
    return last == end - 1;
}

// Empty text, and a negative length, count as well-formed.
bool IsWellFormedUtf8(const char* text, int n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + (n > 0 ? n : 0);
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int count;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
        if (InRange(c, 0xC2, 0xDF)) {
            count = 1;
        } else if (InRange(c, 0xE0, 0xEF)) {
            count = 2;
            if (c == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (c == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (InRange(c, 0xF0, 0xF4)) {
            count = 3;
            if (c == 0xF0) {
                // Anything lower would encode a value that fits three bytes: F0 8F BF BF would be
                // U+FFFF.
                low = 0x90;
            } else if (c == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            return false;
        }
        // count is the number of bytes after the lead, so more than count bytes must remain. E2 82
        // at the end of the text has 2 left with count 2 and is refused. Only the second byte has
        // a narrowed range.
        if (end - p <= count || !InRange(p[1], low, high)) {
            return false;
        }
        for (int i = 2; i <= count; ++i) {
            if (!InRange(p[i], 0x80, 0xBF)) {
                return false;
            }
        }
        p += count + 1;
    }
    return true;
}
