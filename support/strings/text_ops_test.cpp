/*
 * Compares TextOps with independent references on random input: to_chars, strtoll, strcasecmp,
 * tolower, snprintf and small std::string models kept beside the tests. The generators have
 * constant seeds, so a failing input comes back on the next run. Fixed cases then pin the edges,
 * such as wrap-around, short input and inputs that lie inside the output buffer. CaseMode is
 * global, so tests that change it hold a ScopedCaseMode, and the trace test captures its output
 * through a scoped sink.
 */
#include "support/strings/text_ops.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"
#include "support/tunables/trace_sink.h"

namespace {

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

// Passes the size explicitly, so NUL bytes inside the string count as part of the view.
StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

// Reduces a comparison to -1, 0 or 1, since strcasecmp and CompareFolded agree only in sign, not
// in value.
int Sign(long v) {
    return (v > 0) - (v < 0);
}

// Sets CaseMode for one scope. The destructor restores the old value even when a failed ASSERT
// returns early, so later tests do not inherit the mode.
class ScopedCaseMode {
public:
    explicit ScopedCaseMode(int mode) : saved_(CaseMode) { CaseMode = mode; }
    ~ScopedCaseMode() { CaseMode = saved_; }

private:
    int saved_;
};

TEST(TextOpsTest, FormatInt64WritesBackwardsFromTheEnd) {
    std::mt19937_64 rng(2);
    for (int i = 0; i < 5000; ++i) {
        // The first three rounds take the two extremes and 0; the rest are random values shifted
        // to varied magnitudes.
        const int64_t v = i < 3 ? (i == 0   ? INT64_MIN
                                   : i == 1 ? INT64_MAX
                                            : 0)
                                : static_cast<int64_t>(rng()) >> (rng() % 64);
        char buffer[32];
        // The longest text takes 21 of the 32 bytes, so the 'x' in buffer[0] must survive each
        // call.
        std::memset(buffer, 'x', sizeof buffer);
        char* first = TextOps::FormatInt64(v, buffer + sizeof buffer);
        char expected[32];
        *std::to_chars(expected, expected + sizeof expected, v).ptr = '\0';
        ASSERT_STREQ(first, expected);
        // The NUL must land in the buffer's last byte whatever the length of the number.
        ASSERT_EQ(first + std::strlen(expected), buffer + sizeof buffer - 1);
        ASSERT_EQ(buffer[0], 'x');  // nothing before the first character
    }
}

// The value of a digit string modulo 2^64, from 18-digit chunks read by
// from_chars and combined in 128-bit arithmetic.
uint64_t WrappedValue(const std::string& digits) {
    unsigned __int128 value = 0;
    for (size_t at = 0; at < digits.size(); at += 18) {
        const std::string chunk = digits.substr(at, 18);
        uint64_t part = 0;
        std::from_chars(chunk.data(), chunk.data() + chunk.size(), part);
        unsigned __int128 scale = 1;
        // The scale follows the chunk's real length, as the last one may be short: 20 digits split
        // into 18 and 2, and the second step multiplies by 100.
        for (size_t k = 0; k < chunk.size(); ++k) {
            scale *= 10;
        }
        // Keeping the low 64 bits after each chunk prevents overflow: value stays below 2^64 and
        // scale is at most 10^18, under 2^60, so the product stays below 2^124.
        value = (value * scale + part) & ~uint64_t{0};
    }
    return static_cast<uint64_t>(value);
}

TEST(TextOpsTest, ParseInt64AgreesWithStrtollAndWraps) {
    std::mt19937 rng(4);
    static const char lead[] = " \t\n";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 3, ' ');
        for (char& c : s) {
            c = lead[rng() % 3];
        }
        const int sign = static_cast<int>(rng() % 3);
        s += sign == 0 ? "" : sign == 1 ? "+" : "-";
        // Up to 44 digits go far beyond what 64 bits hold, so many inputs wrap; a length of 0
        // covers the case without digits.
        std::string digits(rng() % 45, '0');
        for (char& c : digits) {
            c = static_cast<char>('0' + rng() % 10);
        }
        s += digits;
        if (rng() % 2) {
            // Digits after the "x" must not be read.
            s += "x12";
        }
        const int64_t parsed = TextOps::ParseInt64(s.c_str());
        // strtoll never clears errno itself. On overflow it clamps and sets ERANGE instead of
        // wrapping, so those inputs are checked against WrappedValue alone.
        errno = 0;
        const long long reference = std::strtoll(s.c_str(), nullptr, 10);
        if (errno != ERANGE) {
            ASSERT_EQ(parsed, reference) << s;
        }
        uint64_t wrapped = WrappedValue(digits);
        if (sign == 2) {
            wrapped = 0 - wrapped;
        }
        ASSERT_EQ(parsed, static_cast<int64_t>(wrapped)) << s;
        ASSERT_EQ(StrLiteral(s.c_str()).ToInt64(), parsed);
    }
    EXPECT_EQ(TextOps::ParseInt64(" -12x"), -12);
    EXPECT_EQ(TextOps::ParseInt64("-9223372036854775808"), INT64_MIN);
    // 2^63 is one more than INT64_MAX and wraps to INT64_MIN.
    EXPECT_EQ(TextOps::ParseInt64("9223372036854775808"), INT64_MIN);
    EXPECT_EQ(TextOps::ParseInt64("18446744073709551617"), 1);
    // 0xA0 is not ASCII white space, so parsing stops before the 5. The literal is split because
    // "\xA05" would be read as a single escape.
    EXPECT_EQ(TextOps::ParseInt64("\xA0"
                                  "5"),
              0);
    EXPECT_EQ(TextOps::ParseInt64(""), 0);
}

// strtoll with an end pointer accepts exactly the decimal syntax: white
// space, a sign, at least one digit, then the end.
TEST(TextOpsTest, IsDecimalAgreesWithStrtoll) {
    std::mt19937 rng(6);
    static const char alphabet[] = " \t+-0123456789x.\xA0";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 8, ' ');
        for (char& c : s) {
            // sizeof counts the literal's NUL; subtracting 1 keeps it out of the strings.
            c = alphabet[rng() % (sizeof alphabet - 1)];
        }
        char* end = nullptr;
        std::strtoll(s.c_str(), &end, 10);
        // Without digits strtoll sets end back to the start of the string, even after white space
        // or a sign, so "+" is not decimal.
        const bool expected = end != s.c_str() && *end == '\0';
        ASSERT_EQ(TextOps::IsDecimal(s.c_str()), expected) << s;
        ASSERT_EQ(StrLiteral(s.c_str()).IsDecimal(), expected) << s;
    }
    EXPECT_FALSE(TextOps::IsDecimal(" -12x"));
    EXPECT_FALSE(TextOps::IsDecimal(""));
    EXPECT_FALSE(TextOps::IsDecimal("+"));
    EXPECT_TRUE(TextOps::IsDecimal(" 7"));
    EXPECT_FALSE(TextOps::IsDecimal("7 "));
}

TEST(TextOpsTest, CompareFoldedIgnoresCaseMode) {
    std::mt19937 rng(8);
    // '@', '[', '`' and '{' border the letter ranges and would expose a fold one byte too wide.
    // \xC4 and \xE4 differ by 0x20 like a letter pair, yet must stay distinct.
    static const char alphabet[] = "aAbBzZ@[`{\xC4\xE4";
    for (int i = 0; i < 20000; ++i) {
        std::string a(rng() % 5, ' ');
        std::string b(rng() % 5, ' ');
        for (char& c : a) {
            c = alphabet[rng() % (sizeof alphabet - 1)];
        }
        for (char& c : b) {
            c = alphabet[rng() % (sizeof alphabet - 1)];
        }
        const int expected = Sign(strcasecmp(a.c_str(), b.c_str()));
        // The expected sign is computed once, because the mode must make no difference.
        for (int m = 0; m <= 2; ++m) {
            ScopedCaseMode mode(m);
            ASSERT_EQ(Sign(TextOps::CompareFolded(a.c_str(), b.c_str())), expected)
                << a << " / " << b;
        }
    }
}

TEST(TextOpsTest, CharComparisonsOverEveryBytePair) {
    for (int m = 0; m <= 2; ++m) {
        ScopedCaseMode mode(m);
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                const int folded = std::tolower(a) - std::tolower(b);  // C locale: ASCII only
                // Checks the exact difference, not only its sign, for all 65536 pairs in each
                // mode.
                ASSERT_EQ(TextOps::CompareCharCased(static_cast<unsigned char>(a),
                                                    static_cast<unsigned char>(b)),
                          m == 0 ? a - b : folded)
                    << m << " " << a << " " << b;
                ASSERT_EQ(TextOps::CharEqualCased(static_cast<unsigned char>(a),
                                                  static_cast<unsigned char>(b)),
                          m == 1 ? folded == 0 : a == b)
                    << m << " " << a << " " << b;
            }
        }
    }
    ScopedCaseMode mode(1);
    EXPECT_TRUE(TextOps::CharEqualCased('a', 'A'));
    // Assigned directly, which is fine while mode is alive: its destructor still restores the
    // value saved before it.
    CaseMode = 2;
    EXPECT_FALSE(TextOps::CharEqualCased('a', 'A'));
}

TEST(TextOpsTest, HexAgainstPrintf) {
    std::mt19937 rng(10);
    for (int i = 0; i < 500; ++i) {
        std::string bytes(rng() % 40, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng());
        }
        // The prefix shows that the hex routines append and leave earlier text alone.
        std::string upper = "prefix:";
        std::string lower = "prefix:";
        for (unsigned char c : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", c);
            upper += two;
            std::snprintf(two, sizeof two, "%02x", c);
            lower += two;
        }
        StrBuf out;
        out.AppendText("prefix:");
        TextOps::HexUpper(bytes.data(), static_cast<int32_t>(bytes.size()), out);
        ASSERT_EQ(Text(out), upper);
        ASSERT_EQ(out.Chars()[out.Len()], '\0');
        out.Reset();
        out.AppendText("prefix:");
        TextOps::HexLower(bytes.data(), static_cast<int32_t>(bytes.size()), out);
        ASSERT_EQ(Text(out), lower);

        // Decoding takes either case, mixed.
        std::string mixed = upper.substr(7);
        // An odd step lowers high and low digits in turn, so both cases can meet within one byte.
        for (size_t k = 0; k < mixed.size(); k += 3) {
            mixed[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[k])));
        }
        std::string decoded(bytes.size(), '\0');
        ASSERT_TRUE(
            TextOps::HexDecode(mixed.c_str(), decoded.data(), static_cast<int32_t>(bytes.size())));
        ASSERT_EQ(decoded, bytes);
    }
    StrBuf out;
    const unsigned char pair[] = {0x0f, 0xa0};
    TextOps::HexUpper(pair, 2, out);
    EXPECT_EQ(Text(out), "0FA0");
    unsigned char back[2] = {};
    EXPECT_TRUE(TextOps::HexDecode("0fA0", back, 2));
    EXPECT_EQ(back[0], 0x0f);
    EXPECT_EQ(back[1], 0xa0);

    // Hex of a buffer's own bytes.
    StrBuf self;
    self.AppendText("ab");
    // The source lies in the buffer that grows. 'a' is 0x61 and 'b' is 0x62, so "6162" follows the
    // original text.
    TextOps::HexLower(self.Chars(), self.Len(), self);
    EXPECT_EQ(Text(self), "ab6162");
}

TEST(TextOpsTest, HexDecodeRejectsShortAndNonHexInput) {
    // Covers a NUL met as the high digit ("0f" for 2 bytes) and as the low one ("0" for 1), a
    // leading space and an "0x" prefix, which are not skipped, and a negative count.
    const struct {
        const char* hex;
        int32_t n;
        bool ok;
    } cases[] = {
        {"0f", 1, true},   {"", 0, true},      {"0f", 2, false},  {"0", 1, false},
        {"0g", 1, false},  {"g0", 1, false},   {" 0f", 1, false}, {"0f0f", 2, true},
        {"0f0", 2, false}, {"0x0f", 2, false}, {"0f", -1, false},
    };
    for (const auto& c : cases) {
        unsigned char out[4];
        EXPECT_EQ(TextOps::HexDecode(c.hex, out, c.n), c.ok) << c.hex << " " << c.n;
    }
}

std::string ReplaceModel(const std::string& text, const std::string& find,
                         const std::string& replacement) {
    if (find.empty()) {
        return text;
    }
    std::string out;
    size_t at = 0;
    // Moving at behind the hit, not one byte on, gives the model the same non-overlapping,
    // left-to-right matches.
    for (size_t hit; (hit = text.find(find, at)) != std::string::npos; at = hit + find.size()) {
        out += text.substr(at, hit - at) + replacement;
    }
    return out + text.substr(at);
}

TEST(TextOpsTest, ReplaceAllAgainstAModel) {
    std::mt19937 rng(12);
    // The explicit \0 is the fourth character, so rng() % 4 can put NULs into text and find. The
    // doubled 'a' makes repeated and near matches frequent.
    static const char alphabet[] = "aab\0";
    auto randomText = [&](size_t maxLength) {
        std::string s(rng() % (maxLength + 1), ' ');
        for (char& c : s) {
            c = alphabet[rng() % 4];
        }
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string text = randomText(20);
        const std::string find = randomText(3);
        std::string replacement = randomText(4);
        // Cut at the first NUL, because ReplaceAll takes the replacement as a C string and would
        // stop there too.
        replacement = replacement.c_str();  // a C string
        StrBuf out;
        // Old content must be gone afterwards, unlike with the hex routines.
        out.AppendText("old content");
        TextOps::ReplaceAll(out, View(text), View(find), replacement.c_str());
        ASSERT_EQ(Text(out), ReplaceModel(text, find, replacement))
            << text << " / " << find << " / " << replacement;
        ASSERT_EQ(out.Chars()[out.Len()], '\0');
    }
    StrBuf out;
    TextOps::ReplaceAll(out, StrLiteral("aaaa"), StrLiteral("aa"), "b");
    EXPECT_EQ(Text(out), "bb");
    TextOps::ReplaceAll(out, StrLiteral("abc"), StrLiteral(""), "x");
    EXPECT_EQ(Text(out), "abc");

    // Text, search and replacement inside the output buffer itself.
    StrBuf self;
    self.AppendText("one two one");
    // find is the "one" at offset 0, and the replacement runs from offset 4 to the NUL: "two one".
    // Each "one" becomes "two one" around the kept " two ".
    TextOps::ReplaceAll(self, self, StrPtr(self.Chars(), 3), self.Chars() + 4);
    EXPECT_EQ(Text(self), "two one two two one");
}

std::string PercentModel(const std::string& in, bool alnumOnly, bool encodePercent) {
    std::string out;
    for (unsigned char c : in) {
        if (c == 0) {
            break;
        }
        // The c < 0x80 test keeps the model to ASCII whatever isalnum says about higher bytes.
        const bool encode =
            alnumOnly ? !(c < 0x80 && std::isalnum(c)) : (c < 0x80 && !(c >= 0x20 && c < 0x7f));
        if (encode || (encodePercent && c == '%')) {
            char three[4];
            std::snprintf(three, sizeof three, "%%%02X", c);
            out += three;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(TextOpsTest, PercentEncodeAgainstAModel) {
    std::mt19937 rng(14);
    for (int i = 0; i < 5000; ++i) {
        std::string in(rng() % 16, ' ');
        for (char& c : in) {
            const unsigned r = rng() % 4;
            // About a quarter random bytes, NUL included, a quarter '%' and half lower-case
            // letters, so escapes and plain runs alternate.
            c = static_cast<char>(r == 0 ? rng() : r == 1 ? '%' : 'a' + rng() % 26);
        }
        // Bit 0 is alnumOnly and bit 1 encodePercent, which gives all four combinations.
        for (int flags = 0; flags < 4; ++flags) {
            StrBuf out;
            out.AppendText("old");
            TextOps::PercentEncode(View(in), out, flags & 1, flags & 2);
            ASSERT_EQ(Text(out), PercentModel(in, flags & 1, flags & 2)) << flags;
            ASSERT_EQ(out.Chars()[out.Len()], '\0');
        }
    }
    StrBuf out;
    TextOps::PercentEncode(StrLiteral("a b%"), out, true, true);
    EXPECT_EQ(Text(out), "a%20b%25");
    // A view shorter than its text stops at its length.
    TextOps::PercentEncode(StrPtr("a\tbcdef", 3), out, false, false);
    EXPECT_EQ(Text(out), "a%09b");
    StrBuf self;
    self.AppendText("x y");
    // Input and output are the same buffer, so resetting it before reading would lose "x y".
    TextOps::PercentEncode(self, self, true, false);
    EXPECT_EQ(Text(self), "x%20y");
}

TEST(TextOpsTest, IsHex32) {
    // The NUL case has 16 + 1 + 15 = 32 bytes, so it passes the length test and must fail on the
    // byte itself.
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {"0123456789abcdefABCDEF0123456789", true},
        {std::string(32, 'f'), true},
        {std::string(31, 'f'), false},
        {std::string(33, 'f'), false},
        {std::string(31, 'f') + "g", false},
        {std::string(31, 'f') + " ", false},
        {std::string(16, 'f') + std::string(1, '\0') + std::string(15, 'f'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextOps::IsHex32(View(c.text)), c.expected) << c.text;
    }
}

TEST(TextOpsTest, DumpBytesTracesOneLine) {
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    // The explicit length of 9 carries the view past the NUL to the "z". '~' (0x7e) is the last
    // printable byte and 0x7f the first after it.
    TextOps::DumpBytes(StrPtr("ok\x01\xE9~\x7f \0z", 9));
    EXPECT_EQ(sink.Flushed(), "ok<01><e9>~<7f> <00>z\n");
    // A single flush shows that the line reached the sink whole, not byte by byte.
    EXPECT_EQ(sink.FlushCount(), 1);
    sink.Clear();
    // An empty view still traces its line end.
    TextOps::DumpBytes(StrPtr());
    EXPECT_EQ(sink.Flushed(), "\n");
}

}  // namespace
