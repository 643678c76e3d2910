#pragma once
// Static text routines shared across the library. Bytes are classified by
// ASCII ranges only (no locale). Comparisons return the difference of
// unsigned bytes: callers use only the sign.

#include <cstdint>

#include "support/strings/str_buf.h"
#include "support/strings/str_ptr.h"

class StrDict;

struct TextOps {
    // Stores a NUL at end - 1, then the decimal digits of v backwards (at
    // least one) and a '-' for negative v; returns the first character. The
    // longest text, INT64_MIN, takes 21 bytes with its NUL.
    static char* FormatInt64(int64_t v, char* end);

    // Optional white space, one optional sign, then ASCII digits up to the
    // first other byte; wraps modulo 2^64 on overflow. No digits give 0.
    static int64_t ParseInt64(const char* s);

    // True for optional white space, an optional sign, at least one digit
    // and nothing after the digits.
    static bool IsDecimal(const char* s);

    // Always folds A-Z to a-z, whatever CaseMode says.
    static int CompareFolded(const char* a, const char* b);
    // Mode 0: a - b; modes 1 and 2: the folded bytes' difference.
    static int CompareCharCased(unsigned char a, unsigned char b);
    // Mode 1: equal after folding; modes 0 and 2: exactly equal.
    static bool CharEqualCased(unsigned char a, unsigned char b);

    // Append 2n hex digits of the n bytes at p, high nibble first, and
    // terminate. p may point into out.
    static void HexUpper(const void* p, int32_t n, StrBuf& out);
    static void HexLower(const void* p, int32_t n, StrBuf& out);
    // n bytes from the first 2n hex digits (either case) of hex. False, with
    // out only partly written, when hex has a non-hex byte (its NUL
    // included) among those 2n.
    static bool HexDecode(const char* hex, void* out, int32_t n);

    // out receives text with every non-overlapping occurrence of find, left
    // to right, replaced by replacement. An empty find gives an unchanged
    // copy. The inputs may point into out.
    static void ReplaceAll(StrBuf& out, const StrPtr& text, const StrPtr& find,
                           const char* replacement);

    // out receives in (up to its length or its first NUL, whichever comes
    // first) with bytes written as "%XX"
    // (upper-case hex): with alnumOnly every byte but ASCII letters and
    // digits, otherwise ASCII control bytes and DEL (bytes 0x80 and above
    // stay); with encodePercent also '%'. in may point into out.
    static void PercentEncode(const StrPtr& in, StrBuf& out, bool alnumOnly, bool encodePercent);

    // True when s is exactly 32 hex digits of either case.
    static bool IsHex32(const StrPtr& s);

    // One trace line: printable bytes as they are, others as "<xx>".
    static void DumpBytes(const StrPtr& s);

    // Message texts (defined with the errors): appends fmt to out with its
    // %variables% filled from dict, "%%" as "%", %'quoted'% sections as they
    // are and [prefix%var%suffix|alternative] sections resolved.
    static void ExpandMessage(StrBuf& out, const char* fmt, StrDict& dict);
    // Appends fmt to out without the quote marks of its %'quoted'% sections.
    static void StripQuotedText(StrBuf& out, const char* fmt);
};
