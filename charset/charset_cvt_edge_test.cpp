// One table of conversions at the edges: input bytes to output bytes, or to
// an error with the input cursor where it must stop.
#include <gtest/gtest.h>

#include "charset/charset_test_util.h"

using charset_test::ConvertOnce;
using charset_test::Find;
using charset_test::Hex;
using charset_test::ToHex;

namespace {

// One row gives the pair of sets, the bytes fed in a single call and what that call must leave
// behind. A failing row can still have output, namely what was converted before the stop: 41 81
// from CsWinAnsi writes 41 and then reports error 1 at cursor 1.
struct EdgeCase {
    int from;
    int to;
    // When set, StartOfText is called first and a leading mark is skipped. Otherwise the mark is
    // converted like other characters: FF FE 41 00 from CsUtf16 gives 41 with the flag and EF BB
    // BF 41 without it.
    bool startOfText;
    const char* input;   // hex
    const char* output;  // hex of what is written
    // A CharSetCvt lastError value: 0 is NONE, 1 NOMAPPING, 2 PARTIALCHAR. Both input that is cut
    // off and output that is full give 2; a row with a nonzero room tests the second.
    int error;
    // Input bytes consumed. On an error this is the offset where the offending character starts,
    // not where reading gave up: 41 8F B0 from EUC-JP stops at 1, although two bytes of the
    // cut-off character are there.
    size_t cursor;
    // Since 0 means plenty, a row cannot ask for no room at all; the tightest it can test is one
    // byte.
    size_t room = 0;  // output bytes available (0: plenty)
};

// U8 stands on at least one side of each row below, because conversions go through UTF-8. None
// serves the test of impossible pairs.
enum : int {
    None = CharSetApi::CsNone,
    U8 = CharSetApi::CsUtf8,
};

// The user-defined rows follow from arithmetic. A Shift-JIS lead has 188 trails, 40 to FC without
// 7F, so F0 40 is U+E000, F0 80 is 63 further at U+E03F, and F9 FC is 9 * 188 + 187 = 1879 further
// at U+E757. In EUC-JP a row has 94 codes: F5 A1 is U+E000, and 8F F5 A1 comes ten rows later at
// U+E3AC. For table kinds the order of checks shows too: F0 9F is refused with 1 though cut off,
// as four-byte characters are beyond them, while E2 82 gives 2.
const EdgeCase kCases[] = {
    // The euro sign to the single-byte sets.
    {U8, CharSetApi::CsWinAnsi, false, "E2 82 AC", "80", 0, 3},
    {U8, CharSetApi::CsIso8859_1, false, "41 E2 82 AC", "41", 1, 1},
    {CharSetApi::CsIso8859_15, U8, false, "A4", "E2 82 AC", 0, 1},
    // Undefined bytes, bytes below an ISO table's first byte.
    {CharSetApi::CsWinAnsi, U8, false, "41 81", "41", 1, 1},
    {CharSetApi::CsIso8859_15, U8, false, "85", "", 1, 0},
    {CharSetApi::CsIso8859_2, U8, false, "9F", "", 1, 0},
    // Mac OS Roman as Apple publishes it.
    {CharSetApi::CsMacOsRoman, U8, false, "C6 F0", "E2 88 86 EF A3 BF", 0, 2},
    // ISO 8859-1 is computed.
    {CharSetApi::CsIso8859_1, U8, false, "E9 A0 7F", "C3 A9 C2 A0 7F", 0, 3},
    {U8, CharSetApi::CsIso8859_1, false, "C3 A9 C2 A0", "E9 A0", 0, 4},
    {U8, CharSetApi::CsIso8859_1, false, "41 C2", "41", 2, 1},
    {U8, CharSetApi::CsIso8859_1, false, "C2 41", "", 1, 0},
    {U8, CharSetApi::CsIso8859_1, false, "C5 81", "", 1, 0},
    // Shift-JIS: user-defined area by rule, both ends and the 7F gap.
    {CharSetApi::CsShiftJis, U8, false, "F0 40", "EE 80 80", 0, 2},
    {CharSetApi::CsShiftJis, U8, false, "F9 FC", "EE 9D 97", 0, 2},
    {CharSetApi::CsShiftJis, U8, false, "F0 80", "EE 80 BF", 0, 2},
    {CharSetApi::CsShiftJis, U8, false, "F0 7F", "", 1, 0},
    {U8, CharSetApi::CsShiftJis, false, "EE 80 80 EE 9D 97", "F0 40 F9 FC", 0, 6},
    {U8, CharSetApi::CsShiftJis, false, "EE 80 BF", "F0 80", 0, 3},
    {U8, CharSetApi::CsShiftJis, false, "EE 9D 98", "", 1, 0},
    {CharSetApi::CsShiftJis, U8, false, "41 82", "41", 2, 1},
    {CharSetApi::CsShiftJis, U8, false, "82 A0 5C", "E3 81 82 5C", 0, 3},
    // A table result below 100 is one byte (half-width katakana).
    {U8, CharSetApi::CsShiftJis, false, "EF BD A1", "A1", 0, 3},
    {U8, CharSetApi::CsShiftJis, false, "E3 81 82", "", 2, 0, 1},
    // EUC-JP: user-defined rows, the JIS X 0212 form, katakana, DEL.
    {CharSetApi::CsEucJp, U8, false, "8F F5 A1", "EE 8E AC", 0, 3},
    {CharSetApi::CsEucJp, U8, false, "F5 A1 8F FE FE", "EE 80 80 EE 9D 97", 0, 5},
    {CharSetApi::CsEucJp, U8, false, "8F B0 A1 8E A1", "E4 B8 82 EF BD A1", 0, 5},
    {CharSetApi::CsEucJp, U8, false, "7F 41 7F", "7F 41 7F", 0, 3},
    {CharSetApi::CsEucJp, U8, false, "41 42 43 44 45 46 47 7F 48 49 4A 4B 4C 4D 4E 4F",
     "41 42 43 44 45 46 47 7F 48 49 4A 4B 4C 4D 4E 4F", 0, 16},
    {CharSetApi::CsShiftJis, U8, false, "41 42 43 44 45 46 47 48 7F 82 A0",
     "41 42 43 44 45 46 47 48 7F E3 81 82", 0, 11},
    {CharSetApi::CsEucJp, U8, false, "41 8F B0", "41", 2, 1},
    {CharSetApi::CsEucJp, U8, false, "8E 41", "", 1, 0},
    {CharSetApi::CsEucJp, U8, false, "8F 80 A1", "", 1, 0},
    {U8, CharSetApi::CsEucJp, false, "41 EF BD A1 E4 B8 82", "41 8E A1 8F B0 A1", 0, 7},
    {U8, CharSetApi::CsEucJp, false, "EE 8E AC EE 80 80", "8F F5 A1 F5 A1", 0, 6},
    {U8, CharSetApi::CsEucJp, false, "E4 B8 82", "", 2, 0, 2},
    // The double-byte code pages.
    {CharSetApi::CsCp936, U8, false, "80", "E2 82 AC", 0, 1},
    {U8, CharSetApi::CsCp936, false, "E2 82 AC", "80", 0, 3},
    {CharSetApi::CsCp936, U8, false, "41 81", "41", 2, 1},
    {CharSetApi::CsCp949, U8, false, "B0 A1", "EA B0 80", 0, 2},
    {CharSetApi::CsCp949, U8, false, "C9 41", "", 1, 0},
    {CharSetApi::CsCp950, U8, false, "A4 40", "E4 B8 80", 0, 2},
    {CharSetApi::CsCp950, U8, false, "80", "", 1, 0},
    {CharSetApi::CsCp950, U8, false, "81 40", "", 1, 0},
    {CharSetApi::CsCp950, U8, false, "41 A4", "41", 2, 1},
    {U8, CharSetApi::CsCp950, false, "E4 B8 80", "A4 40", 0, 3},
    // Table kinds take the Basic Multilingual Plane only.
    {U8, CharSetApi::CsWinAnsi, false, "F0 9F 98 80", "", 1, 0},
    {U8, CharSetApi::CsCp936, false, "F0 9F", "", 1, 0},
    {U8, CharSetApi::CsWinAnsi, false, "E2 82", "", 2, 0},
    // Ill-formed UTF-8 into the checked kinds.
    {U8, CharSetApi::CsWinAnsi, false, "C0 AF", "", 1, 0},
    {U8, CharSetApi::CsWinAnsi, false, "E2 41 42", "", 1, 0},
    {U8, CharSetApi::CsUtf16Le, false, "41 ED A0 80", "41 00", 1, 1},
    {U8, CharSetApi::CsUtf16Le, false, "F4 90 80 80", "", 1, 0},
    {U8, CharSetApi::CsUtf16Le, false, "F0 9F 98 80", "3D D8 00 DE", 0, 4},
    {U8, CharSetApi::CsUtf16Be, false, "F0 9F 98", "", 2, 0},
    {U8, CharSetApi::CsUtf16Le, false, "F0 9F 98 80", "", 2, 0, 3},
    {U8, CharSetApi::CsUtf32Be, false, "F4 8F BF BF", "00 10 FF FF", 0, 4},
    // UTF-16 and UTF-32 with marks.
    {U8, CharSetApi::CsUtf16, true, "41", "FF FE 41 00", 0, 1},
    {U8, CharSetApi::CsUtf16, true, "EF BB BF 41", "FF FE 41 00", 0, 4},
    {U8, CharSetApi::CsUtf16Le, true, "EF BB BF 41", "41 00", 0, 4},
    {U8, CharSetApi::CsUtf16BeBom, true, "41", "FE FF 00 41", 0, 1},
    {U8, CharSetApi::CsUtf16, true, "41", "", 2, 0, 1},
    {U8, CharSetApi::CsUtf16, true, "EF BB", "", 2, 0},
    {U8, CharSetApi::CsUtf32, true, "41", "FF FE 00 00 41 00 00 00", 0, 1},
    {U8, CharSetApi::CsUtf16, false, "41", "41 00", 0, 1},
    {CharSetApi::CsUtf16Be, U8, true, "FE FF 00 41", "41", 0, 4},
    {CharSetApi::CsUtf16, U8, true, "FE FF 00 41", "41", 0, 4},
    {CharSetApi::CsUtf16NoBom, U8, true, "FF FE 41 00", "41", 0, 4},
    {CharSetApi::CsUtf16, U8, false, "FF FE 41 00", "EF BB BF 41", 0, 4},
    {CharSetApi::CsUtf32, U8, true, "00 00 FE FF 00 00 00 41", "41", 0, 8},
    {CharSetApi::CsUtf32Be, U8, true, "FF FE 00 00 41 00 00 00", "41", 0, 8},
    {CharSetApi::CsUtf16, U8, true, "FF", "", 2, 0},
    // Surrogates, noncharacters, odd bytes.
    {CharSetApi::CsUtf16Le, U8, false, "41 00 00 D8 41 00", "41", 1, 2},
    {CharSetApi::CsUtf16Le, U8, false, "00 DC", "", 1, 0},
    {CharSetApi::CsUtf16Le, U8, false, "3D D8 00 DE", "F0 9F 98 80", 0, 4},
    {CharSetApi::CsUtf16Be, U8, false, "D8 3D DE", "", 2, 0},
    {CharSetApi::CsUtf16Le, U8, false, "3D D8", "", 2, 0},
    {CharSetApi::CsUtf16Le, U8, false, "41 00 42", "41", 2, 2},
    {CharSetApi::CsUtf16Le, U8, false, "D0 FD", "", 1, 0},
    {CharSetApi::CsUtf16Le, U8, false, "AC 20", "", 2, 0, 2},
    {CharSetApi::CsUtf32Le, U8, false, "00 00 11 00", "", 1, 0},
    {CharSetApi::CsUtf32Le, U8, false, "00 D8 00 00", "", 1, 0},
    {CharSetApi::CsUtf32Le, U8, false, "EF FD 00 00", "", 1, 0},
    {CharSetApi::CsUtf32Le, U8, false, "41 00 00 00 42 00", "41", 2, 4},
    // UTF-8 to UTF-8.
    {U8, CharSetApi::CsUtf8Bom, true, "78", "EF BB BF 78", 0, 1},
    {U8, CharSetApi::CsUtf8Bom, true, "EF BB BF 78", "EF BB BF 78", 0, 4},
    {U8, CharSetApi::CsUtf8Bom, true, "78", "", 2, 0, 2},
    {CharSetApi::CsUtf8Bom, U8, true, "EF BB BF 78", "78", 0, 4},
    {CharSetApi::CsUtf8Bom, U8, true, "EF BB", "", 2, 0},
    {CharSetApi::CsUtf8Bom, U8, false, "C0 80", "", 1, 0},
    {CharSetApi::CsUtf8Bom, U8, false, "41 ED A0 80", "41", 1, 1},
    {CharSetApi::CsUtf8Bom, U8, false, "41 E2 82", "41", 2, 1},
    {CharSetApi::CsUtf8Bom, U8, false, "41 E2 82 AC", "41", 2, 1, 3},
    {CharSetApi::CsUtf8Bom, U8, false, "EF BB BF", "EF BB BF", 0, 3},
    {U8, U8, false, "C0 80 ED A0 80", "C0 80 ED A0 80", 0, 5},
    {U8, U8, true, "EF BB BF 41", "41", 0, 4},
    {U8, U8, true, "EF 41", "EF 41", 0, 2},
    {U8, CharSetApi::CsUtf8Unchecked, true, "EF BB BF C0", "EF BB BF C0", 0, 4},
    {CharSetApi::CsUtf8UncheckedBom, U8, true, "EF BB BF C0 80", "C0 80", 0, 5},
    {U8, CharSetApi::CsUtf8UncheckedBom, true, "41", "EF BB BF 41", 0, 1},
    // A start-of-text mark is skipped by the table kinds too.
    {U8, CharSetApi::CsWinAnsi, true, "EF BB BF 41", "41", 0, 4},
    {U8, CharSetApi::CsWinAnsi, false, "EF BB BF", "", 1, 0},
};

std::string Describe(const EdgeCase& c) {
    // Starting from a std::string makes each + a concatenation, and the parentheses are needed
    // because ?: binds less tightly than +.
    return std::string(CharSetApi::CharsetName(c.from)) + " -> " + CharSetApi::CharsetName(c.to) +
           (c.startOfText ? " (start of text)" : "") + ": " + c.input;
}

TEST(CharsetEdges, EachCaseStopsWhereItMust) {
    for (const EdgeCase& c : kCases) {
        // All rows share the same checks, so without this trace a failure would not say which row
        // it came from.
        SCOPED_TRACE(Describe(c));
        // Each row looks up its own converter, so that the counters, error state and pending mark
        // of one row do not carry into the next.
        auto cvt = Find(c.from, c.to);
        // A fatal check, because the lines below dereference cvt; it ends the whole test, leaving
        // later rows unrun. The EXPECT checks further down let the loop go on.
        ASSERT_NE(cvt, nullptr);
        if (c.startOfText) {
            // Has to come before the conversion, since it applies to the text that is read next.
            cvt->StartOfText();
        }
        const charset_test::Outcome r = ConvertOnce(*cvt, Hex(c.input), c.room);
        // The expected text is parsed and printed again so that both sides have the formatting of
        // ToHex, however the row is spaced.
        EXPECT_EQ(ToHex(r.output), ToHex(Hex(c.output)));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.cursor, c.cursor);
        // The outcome must be kept as well as returned, since callers can ask for it later through
        // ErrorState.
        EXPECT_EQ(cvt->ErrorState(), c.error);
    }
}

TEST(CharsetEdges, ImpossiblePairsHaveNoConverter) {
    // Neither side is UTF-8, so no single converter serves the pair; going from one to the other
    // takes two, with UTF-8 in between.
    EXPECT_EQ(Find(CharSetApi::CsEucJp, CharSetApi::CsShiftJis), nullptr);
    EXPECT_EQ(Find(None, U8), nullptr);
    EXPECT_EQ(Find(U8, None), nullptr);
    // Bare numbers must be refused like None, with a null result, and that includes a negative
    // one.
    EXPECT_EQ(Find(U8, 38), nullptr);
    EXPECT_EQ(Find(-1, U8), nullptr);
}

TEST(CharsetEdges, CountsLinesAndCharacters) {
    auto cvt = Find(U8, CharSetApi::CsUtf16Le);
    ConvertOnce(*cvt, Hex("61 0A 62 E2 82 AC 0A 63 F0 9F 98 80 64"));
    EXPECT_EQ(cvt->LineNumber(), 3);
    EXPECT_EQ(cvt->CharInLine(), 3);
    auto back = Find(CharSetApi::CsShiftJis, U8);
    ConvertOnce(*back, Hex("0A 82 A0 41 0A 0A 82 A0"));
    EXPECT_EQ(back->LineNumber(), 4);
    EXPECT_EQ(back->CharInLine(), 1);
    // Lines count from 1 but columns from 0, the same values that a new converter starts with.
    back->ResetCounters();
    EXPECT_EQ(back->LineNumber(), 1);
    EXPECT_EQ(back->CharInLine(), 0);
}

}  // namespace
