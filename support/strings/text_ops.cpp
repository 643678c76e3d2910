/*
 * Formats, parses, compares and rewrites text as unsigned bytes, so that values of 0x80 and above
 * never turn negative. Routines that write to a StrBuf first ask Overlaps whether an input lies in
 * the output's own block, since resetting or growing it could destroy that input. On overlap the
 * hex routines copy the input, while replacing and percent-encoding build a separate result and
 * move it into place. CompareCharCased and CharEqualCased read the global CaseMode on each call,
 * so their answers change with it.
 */
#include "support/strings/text_ops.h"

#include <cstring>
#include <utility>

#include "support/strings/ascii_bytes.h"
#include "support/strings/case_mode.h"

namespace {

// True when [p, p + n) shares a byte with the block of buf. Routines that
// reset or grow their output first work on a copy then.
bool Overlaps(const StrBuf& buf, const void* p, size_t n) {
    // Compared as integers, because the language does not specify an order for pointers into
    // unrelated objects.
    const uintptr_t block = reinterpret_cast<uintptr_t>(buf.Chars());
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    // An empty range counts as one byte, so a zero-length input that points into the block is
    // still reported.
    return buf.Size() != 0 && start < block + buf.Size() && block < start + (n ? n : 1);
}

void AppendHex(const void* p, int32_t n, StrBuf& out, const char* digits) {
    if (n > 0 && Overlaps(out, p, static_cast<size_t>(n))) {
        StrBuf copy;
        copy.AppendText(static_cast<const char*>(p), n);
        // The recursion stops after one level, since copy does not share out's block.
        AppendHex(copy.Chars(), n, out, digits);
        return;
    }
    const int32_t start = out.Len();
    // 0x3fffffff is the largest n whose double, 0x7ffffffe, still fits an int32_t.
    if (n > 0x3fffffff) {
        // Twice n does not fit a length: reserve in two steps (the size
        // limit stops the process long before the second one finishes).
        out.ReserveTail(n);
        out.ReserveTail(n);
    } else {
        out.ReserveTail(2 * n);
    }
    const unsigned char* in = static_cast<const unsigned char*>(p);
    // Chars() is read only after reserving, as growth may move the block; start is an offset and
    // stays valid.
    char* d = out.Chars() + start;
    for (int32_t i = 0; i < n; ++i) {
        *d++ = digits[in[i] >> 4];
        *d++ = digits[in[i] & 0x0f];
    }
    out.TerminateNul();
}

void ReplaceInto(StrBuf& out, const StrPtr& text, const StrPtr& find, const char* replacement,
                 int32_t replacementLength) {
    // Needs inputs outside out's block, because the reset comes before they are read. ReplaceAll
    // sees to that.
    out.Reset();
    const char* s = text.Chars();
    const int32_t n = text.Len();
    const char* f = find.Chars();
    const int32_t m = find.Len();
    if (m <= 0) {
        out.AppendText(s, n > 0 ? n : 0);
        return;
    }
    // runStart is the first byte not yet copied; text between matches is appended as one run.
    int32_t runStart = 0;
    int32_t i = 0;
    while (i <= n - m) {
        // Searches only starts where all of find still fits, so memcmp stays inside text: n = 7, m
        // = 3 and i = 2 give 7 - 3 - 2 + 1 = 3 starts, 2 to 4.
        const void* hit = std::memchr(s + i, f[0], static_cast<size_t>(n - m - i + 1));
        if (hit == nullptr) {
            break;
        }
        i = static_cast<int32_t>(static_cast<const char*>(hit) - s);
        if (std::memcmp(s + i, f, static_cast<size_t>(m)) == 0) {
            out.AppendText(s + runStart, i - runStart);
            out.AppendText(replacement, replacementLength);
            // Jumping past the match keeps matches from overlapping: "aa" in "aaaa" is found at 0
            // and 2, not at 1.
            i += m;
            runStart = i;
        } else {
            ++i;
        }
    }
    out.AppendText(s + runStart, n > runStart ? n - runStart : 0);
}

void PercentEncodeInto(const StrPtr& in, StrBuf& out, bool alnumOnly, bool encodePercent) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.Reset();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.Chars());
    const int32_t n = in.Len();
    int32_t runStart = 0;
    int32_t i = 0;
    for (; i < n && s[i] != 0; ++i) {
        const unsigned char c = s[i];
        const bool encode = alnumOnly ? !ascii::IsAlnum(c) : (c < 0x80 && !ascii::IsPrintable(c));
        if (encode || (encodePercent && c == '%')) {
            // The plain run goes out before the escape: "a b" with alnumOnly appends "a", then
            // "%20", and a new run starts at "b".
            out.AppendText(in.Chars() + runStart, i - runStart);
            const char escaped[3] = {'%', kDigits[c >> 4], kDigits[c & 0x0f]};
            out.AppendText(escaped, 3);
            runStart = i + 1;
        }
    }
    out.AppendText(in.Chars() + runStart, i - runStart);
}

}  // namespace

char* TextOps::FormatInt64(int64_t v, char* end) {
    char* p = end;
    *--p = '\0';
    // The magnitude in unsigned arithmetic, so that INT64_MIN needs no
    // special case.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0) {
        *--p = '-';
    }
    return p;
}

int64_t TextOps::ParseInt64(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (ascii::IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    for (; ascii::IsDigit(*p); ++p) {
        // Unsigned overflow wraps by definition, where signed overflow would be undefined:
        // "18446744073709551617", which is 2^64 + 1, ends as 1.
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

bool TextOps::IsDecimal(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (ascii::IsSpace(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (!ascii::IsDigit(*p)) {
        return false;
    }
    while (ascii::IsDigit(*p)) {
        ++p;
    }
    // The digits must reach the NUL, so "7 " and "-12x" are refused although ParseInt64 reads them
    // as 7 and -12.
    return *p == 0;
}

int TextOps::CompareFolded(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // Testing only x for the NUL is enough: if y ends first, its 0 differs from x's byte and stops
    // the loop.
    while (*x != 0 && ascii::Fold(*x) == ascii::Fold(*y)) {
        ++x;
        ++y;
    }
    return ascii::Fold(*x) - ascii::Fold(*y);
}

int TextOps::CompareCharCased(unsigned char a, unsigned char b) {
    // In mode 2 this disagrees with CharEqualCased: 'a' and 'A' give 0 here but are not equal
    // there.
    return CaseMode == 0 ? a - b : ascii::Fold(a) - ascii::Fold(b);
}

bool TextOps::CharEqualCased(unsigned char a, unsigned char b) {
    return CaseMode == 1 ? ascii::Fold(a) == ascii::Fold(b) : a == b;
}

void TextOps::HexUpper(const void* p, int32_t n, StrBuf& out) {
    AppendHex(p, n, out, "0123456789ABCDEF");
}

void TextOps::HexLower(const void* p, int32_t n, StrBuf& out) {
    AppendHex(p, n, out, "0123456789abcdef");
}

bool TextOps::HexDecode(const char* hex, void* out, int32_t n) {
    if (n < 0) {
        return false;
    }
    const unsigned char* h = reinterpret_cast<const unsigned char*>(hex);
    unsigned char* o = static_cast<unsigned char*>(out);
    for (int32_t i = 0; i < n; ++i) {
        // The high digit is tested first, so a NUL there stops the read.
        const int high = ascii::HexValue(h[2 * static_cast<size_t>(i)]);
        if (high < 0) {
            return false;
        }
        // The index is widened before doubling, as 2 * i would overflow an int32_t from i =
        // 0x40000000 on.
        const int low = ascii::HexValue(h[2 * static_cast<size_t>(i) + 1]);
        if (low < 0) {
            return false;
        }
        o[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

void TextOps::ReplaceAll(StrBuf& out, const StrPtr& text, const StrPtr& find,
                         const char* replacement) {
    if (replacement == nullptr) {
        replacement = "";
    }
    const size_t replacementLength = std::strlen(replacement);
    const int32_t r = static_cast<int32_t>(replacementLength);
    // One input inside out is enough to need the separate result, so all three are tested.
    if (Overlaps(out, text.Chars(), text.Len() > 0 ? static_cast<size_t>(text.Len()) : 0) ||
        Overlaps(out, find.Chars(), find.Len() > 0 ? static_cast<size_t>(find.Len()) : 0) ||
        Overlaps(out, replacement, replacementLength)) {
        StrBuf result;
        ReplaceInto(result, text, find, replacement, r);
        // out stays intact until here, so the inputs were readable for the whole replacement.
        out = std::move(result);
        return;
    }
    ReplaceInto(out, text, find, replacement, r);
}

void TextOps::PercentEncode(const StrPtr& in, StrBuf& out, bool alnumOnly, bool encodePercent) {
    if (Overlaps(out, in.Chars(), in.Len() > 0 ? static_cast<size_t>(in.Len()) : 0)) {
        StrBuf result;
        PercentEncodeInto(in, result, alnumOnly, encodePercent);
        out = std::move(result);
        return;
    }
    PercentEncodeInto(in, out, alnumOnly, encodePercent);
}

bool TextOps::IsHex32(const StrPtr& s) {
    // The length test bounds the loop; a NUL among the 32 bytes fails as a non-hex digit.
    if (s.Len() != 32) {
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.Chars());
    for (int32_t i = 0; i < 32; ++i) {
        if (ascii::HexValue(p[i]) < 0) {
            return false;
        }
    }
    return true;
}
