// Whole-buffer conversions, lenient substitution, steppers and traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/char_step.h"
#include "charset/charset_test_util.h"
#include "support/tunables/trace_sink.h"

using charset_test::Find;
using charset_test::Hex;
using charset_test::ToHex;

namespace {

// Gives the result as hex, or "null" when there is none, so that an empty result and a failure can
// be told apart.
std::string All(CharSetCvt& cvt, const std::string& in, bool lenient = false) {
    int length = -1;
    const char* out = lenient
                          ? cvt.ConvertAllLenient(in.data(), static_cast<int>(in.size()), &length)
                          : cvt.ConvertAll(in.data(), static_cast<int>(in.size()), &length);
    if (out == nullptr) {
        return "null";
    }
    // Two zero bytes must follow the counted length, enough to end a string of 16-bit units as
    // well as one of bytes.
    EXPECT_EQ(out[length], '\0');
    EXPECT_EQ(out[length + 1], '\0');
    return ToHex(std::string(out, static_cast<size_t>(length)));
}

// The buffer has to grow in the middle of the conversion, and the total must not show it. The text
// is 5000 lines of 5 bytes, 25000 in all.
TEST(CharsetWhole, RestartsKeepTheMarkAndTheLineCount) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "line\n";
    }
    auto cvt = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf32);
    cvt->StartOfText();
    int length = 0;
    // UTF-32 needs four times the input: two restarts of the first guess.
    const char* out = cvt->ConvertAll(text.data(), static_cast<int>(text.size()), &length);
    ASSERT_NE(out, nullptr);
    // Four bytes of mark and four for each character: 4 + 4 * 25000 = 100004. A mark written again
    // after a restart would make it longer.
    ASSERT_EQ(length, static_cast<int>(4 + 4 * text.size()));
    EXPECT_EQ(std::string(out, 8), Hex("FF FE 00 00 6C 00 00 00"));
    EXPECT_EQ(cvt->LineNumber(), 5001);
    EXPECT_EQ(cvt->CharInLine(), 0);

    auto fresh = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf16);
    fresh->StartOfText();
    char* copy = fresh->ConvertAllNew(text.data(), static_cast<int>(text.size()), &length);
    ASSERT_NE(copy, nullptr);
    // 2 + 2 * 25000 = 50002 bytes.
    EXPECT_EQ(length, static_cast<int>(2 + 2 * text.size()));
    EXPECT_EQ(std::string(copy, 4), Hex("FF FE 6C 00"));
    EXPECT_EQ(std::string(copy + 4, 2), Hex("69 00"));
    EXPECT_EQ(fresh->LineNumber(), 5001);
    // ConvertAllNew hands the array over to the caller, who frees it with delete[].
    delete[] copy;
}

// Strict conversion gives all or nothing: a failure anywhere yields null, even though the "a"
// before it could be converted, and ErrorState tells the reason.
TEST(CharsetWhole, ResultsAndFailures) {
    auto winansi = Find(CharSetApi::CsUtf8, CharSetApi::CsWinAnsi);
    EXPECT_EQ(All(*winansi, ""), "");
    EXPECT_EQ(All(*winansi, Hex("61 E2 82 AC")), "61 80");
    // A cut-off euro sign is no result; nor is a character without a byte.
    EXPECT_EQ(All(*winansi, Hex("61 E2 82")), "null");
    EXPECT_EQ(winansi->ErrorState(), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(All(*winansi, Hex("61 E4 B8 80")), "null");
    EXPECT_EQ(winansi->ErrorState(), CharSetCvt::NOMAPPING);
    // A negative length is refused with null.
    EXPECT_EQ(winansi->ConvertAll("x", -1), nullptr);
    int length = -1;
    char* none = winansi->ConvertAllNew(Hex("E2 82").data(), 2, &length);
    EXPECT_EQ(none, nullptr);
    // A null pointer with length 0 counts as empty input, and the result is still an allocated,
    // terminated array that must be freed.
    char* empty = winansi->ConvertAllNew(nullptr, 0, &length);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(empty[1], '\0');
    delete[] empty;
}

// The second result lies where the first one did, so text from ConvertAll must be copied before
// the next call on the same converter.
TEST(CharsetWhole, ReusableBufferStaysWithTheConverter) {
    auto cvt = Find(CharSetApi::CsIso8859_1, CharSetApi::CsUtf8);
    const char* first = cvt->ConvertAll("abc", 3);
    const char* second = cvt->ConvertAll("de", 2);
    EXPECT_EQ(first, second);
    // Needs a terminator right after "de", where the "c" of the first result stood.
    EXPECT_STREQ(second, "de");
}

// Both byte strings are written as hex.
struct LenientCase {
    int from;
    int to;
    const char* input;
    const char* output;
};

// ED A0 80 gives three marks because A0 can't follow ED, which leaves three pieces of one byte
// each. F0 9F 98 80 is well formed but has no WinAnsi byte, so it gives one. In the last case the
// lone surrogate 00 DC and the odd final byte 43 give one each.
const LenientCase kLenient[] = {
    {CharSetApi::CsUtf8, CharSetApi::CsIso8859_1, "61 E2 82 AC 62", "61 3F 62"},
    // One "?" per ill-formed prefix; what follows it is kept.
    {CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "E2 41 42", "3F 41 42"},
    {CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "F0 9F 41", "3F 41"},
    {CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "C0 AF", "3F 3F"},
    {CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "F0 9F 98 80 41", "3F 41"},
    {CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "61 E2 82", "61 3F"},
    {CharSetApi::CsUtf8, CharSetApi::CsUtf16Le, "61 C0 62", "61 00 3F 00 62 00"},
    {CharSetApi::CsUtf8, CharSetApi::CsUtf32Be, "ED A0 80", "00 00 00 3F 00 00 00 3F 00 00 00 3F"},
    {CharSetApi::CsUtf8Bom, CharSetApi::CsUtf8, "41 FF 42 E2 82", "41 3F 42 3F"},
    {CharSetApi::CsShiftJis, CharSetApi::CsUtf8, "82 A0 FF 41", "E3 81 82 3F 41"},
    {CharSetApi::CsUtf16Le, CharSetApi::CsUtf8, "41 00 00 DC 42 00 43", "41 3F 42 3F"},
};

TEST(CharsetWhole, LenientWritesOneQuestionMarkPerBadCharacter) {
    for (const LenientCase& c : kLenient) {
        SCOPED_TRACE(std::string(CharSetApi::CharsetName(c.from)) + " -> " +
                     CharSetApi::CharsetName(c.to) + ": " + c.input);
        auto cvt = Find(c.from, c.to);
        EXPECT_EQ(All(*cvt, Hex(c.input), true), ToHex(Hex(c.output)));
    }
    // A mark comes first even when the first character is bad.
    auto utf16 = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf16);
    utf16->StartOfText();
    // The mark FF FE, then "?" for C0 and the "A", each in two bytes.
    EXPECT_EQ(All(*utf16, Hex("C0 41"), true), "FF FE 3F 00 41 00");
}

struct StepCase {
    int charset;
    const char* input;
    // Offsets from the start of the input; a repeated last value means that Advance stays at the
    // end.
    std::vector<size_t> stops;  // positions after each Advance
};

// A character cut off by the end takes a step to the end and not beyond: E2 82 stops at 5. A lead
// byte before NUL moves by one, so that the NUL is not swallowed: 82 00 stops at 1, then 2. In
// code page 949, C9 41 is no pair and takes two steps, while 81 41 takes one.
TEST(CharsetWhole, SteppersStopAtTheEndAndAtNul) {
    const StepCase cases[] = {
        {CharSetApi::CsUtf8, "C3 A9 41 E2 82", {2, 3, 5, 5}},
        {CharSetApi::CsUtf8, "FC 80 41", {3}},
        {CharSetApi::CsShiftJis, "82 00 41 E0 41 A0", {1, 2, 3, 5, 6}},
        {CharSetApi::CsEucJp, "8F A1 A1 8E 00 A1", {3, 4, 5, 6}},
        {CharSetApi::CsEucJp, "8F A1", {2}},
        {CharSetApi::CsCp949, "C9 41 81 41", {1, 2, 4}},
        {CharSetApi::CsCp950, "81 40 FE 5C FF", {2, 4, 5}},
        {CharSetApi::CsWinAnsi, "81 40", {1, 2, 2}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(CharSetApi::CharsetName(c.charset)) + ": " + c.input);
        const std::string bytes = Hex(c.input);
        std::unique_ptr<CharStep> step(
            CharStep::Create(c.charset, bytes.data(), bytes.data() + bytes.size()));
        for (const size_t stop : c.stops) {
            EXPECT_EQ(static_cast<size_t>(step->Advance() - bytes.data()), stop);
        }
    }
    // A converter steps through its source encoding.
    const std::string sjis = Hex("83 5C 41");
    auto reader = Find(CharSetApi::CsShiftJis, CharSetApi::CsUtf8);
    std::unique_ptr<CharStep> step(reader->StepperAt(sjis.data(), sjis.data() + sjis.size()));
    EXPECT_EQ(step->Advance(), sjis.data() + 2);
}

// With one argument the code is mapped and returned, or -1 when it has no mapping. With two, the
// result follows the second: tracing 0x41, 0x42 through the copy gives 0x42.
TEST(CharsetWhole, TraceMapShowsOneMapping) {
    TraceCaptureSink sink;
    // Declared after `sink`, so it is destroyed first and the sink outlives its use.
    ScopedTraceSink scope(&sink);
    auto toWinansi = Find(CharSetApi::CsUtf8, CharSetApi::CsWinAnsi);
    auto fromWinansi = Find(CharSetApi::CsWinAnsi, CharSetApi::CsUtf8);
    auto fromSjis = Find(CharSetApi::CsShiftJis, CharSetApi::CsUtf8);
    auto copy = Find(CharSetApi::CsUtf8Unchecked, CharSetApi::CsUtf8);
    EXPECT_EQ(fromWinansi->TraceMap(0x80), 0x20AC);
    EXPECT_EQ(fromWinansi->TraceMap(0x81), -1);
    EXPECT_EQ(toWinansi->TraceMap(0x20AC), 0x80);
    EXPECT_EQ(toWinansi->TraceMap(0x80, 0x20AC), 0x80);
    EXPECT_EQ(toWinansi->TraceMap(0x81, 0xFFFD), -1);
    EXPECT_EQ(fromSjis->TraceMap(0xF040), 0xE000);
    EXPECT_EQ(copy->TraceMap(0x41), 0x41);
    EXPECT_EQ(copy->TraceMap(0x41, 0x42), 0x42);
    // One line for each TraceMap call, in the order of the calls above; -1 shows as "unknown".
    EXPECT_EQ(sink.Flushed(),
              "0080 -> U+20ac\n"
              "0081 -> unknown\n"
              "U+20ac -> 0080\n"
              "0080 -> U+20ac -> 0080\n"
              "0081 -> U+fffd -> unknown\n"
              "f040 -> U+e000\n"
              "0041 -> 0041\n"
              "0041 -> 0042 -> 0042\n");
}

}  // namespace
