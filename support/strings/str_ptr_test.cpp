/*
 * Checks the conversions and comparisons of a non-owning text view, with the C library as the
 * reference on random input and small tables for the edge cases. Comparisons depend on the global
 * CaseMode, so each tested mode is set through a scoped object that puts the old value back.
 * Results are reduced to their sign before they are compared with the library's. The generators
 * use fixed seeds, so a failing input comes up again on the next run.
 */
#include "support/strings/str_ptr.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"

namespace {

// Yields -1, 0 or 1. The C library promises only the sign of its comparison results, so the raw
// values cannot be compared.
int Sign(long v) {
    return (v > 0) - (v < 0);
}

// Instances may be stacked in one block: they are destroyed in reverse order, so each restores the
// mode that the one before it had set.
class ScopedCaseMode {
public:
    // The member is initialised before the body runs, so it holds the old mode and not the new
    // one.
    explicit ScopedCaseMode(int mode) : saved_(CaseMode) { CaseMode = mode; }
    ~ScopedCaseMode() { CaseMode = saved_; }

private:
    int saved_;
};

// Random texts over letters of both cases, the bytes just around the
// letters, and high bytes, so that folding mistakes show.
std::string RandomText(std::mt19937& rng, size_t maxLength) {
    static const char alphabet[] = "aAbBzZ@[`{_09\x80\xC4\xE4\xFF";
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s) {
        // The - 1 leaves out the alphabet's closing NUL. No text therefore contains a NUL, and
        // c_str() shows all of it to the C functions.
        c = alphabet[rng() % (sizeof alphabet - 1)];
    }
    return s;
}

TEST(StrPtrTest, DefaultViewIsAnEmptyText) {
    StrPtr p;
    EXPECT_EQ(p.Len(), 0);
    EXPECT_STREQ(p.Chars(), "");
    char data[] = "abc";
    // Covers two of the three bytes: a view's length need not reach the NUL.
    p.Set(data, 2);
    EXPECT_EQ(p.Chars(), data);
    EXPECT_EQ(p.Len(), 2);
}

// The limits are asymmetric: a magnitude of 2147483648 saturates to INT32_MAX without a sign but
// is exactly INT32_MIN with a minus. With 26 nines the accumulation stops after the tenth digit,
// at 9999999999, so the 64-bit magnitude never overflows. In "- 5" the blank after the sign ends
// the number before any digit, giving 0.
TEST(StrPtrTest, ToIntSaturatesLikeTheWindowsLibrary) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"+", 0},
        {"abc", 0},
        {" -12x", -12},
        {"\t\n\v\f\r 42", 42},
        {"\xA0"
         "5",
         0},  // a high byte is not white space
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"3000000000", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
        {"+007", 7},
        {"- 5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrLiteral(c.text).ToInt(), c.value) << c.text;
    }
}

// strtoll in the C locale reads the same syntax; clamped to int32 it is the
// saturating conversion.
TEST(StrPtrTest, ToIntMatchesClampedStrtoll) {
    std::mt19937 rng(3);
    static const char alphabet[] = " \t+-0123456789x\xA0";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 24, ' ');
        for (char& c : s) {
            c = alphabet[rng() % (sizeof alphabet - 1)];
        }
        long long expected = std::strtoll(s.c_str(), nullptr, 10);
        // Up to 23 digits can exceed long long as well. strtoll then returns its own extreme
        // value, which clamps to the same int32 limit.
        expected = expected > INT32_MAX ? INT32_MAX : expected < INT32_MIN ? INT32_MIN : expected;
        ASSERT_EQ(StrLiteral(s.c_str()).ToInt(), expected) << s;
    }
}

// The count applies to the start of the suffix argument: "abc" with "xbc" and 2 compares "bc" with
// "xb" and fails. A negative count, or one longer than the text, is false before any byte is read,
// and 0 is true for any text.
TEST(StrPtrTest, EndsWith) {
    const struct {
        const char* text;
        const char* suffix;
        int32_t n;
        bool expected;
    } cases[] = {
        {"file.txt", ".txt", 4, true},
        {"file.txt", ".TXT", 4, false},
        {"txt", ".txt", 4, false},
        {"abc", "", 0, true},
        {"", "", 0, true},
        {"abc", "abc", 3, true},
        {"abc", "xbc", 2, false},
        {"abc", "c", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrLiteral(c.text).EndsWith(c.suffix, c.n), c.expected)
            << c.text << " / " << c.suffix;
    }
}

TEST(StrPtrTest, CompareCasedMatchesTheCLibrary) {
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        const std::string a = RandomText(rng, 6);
        std::string b = RandomText(rng, 6);
        // Independent random texts are seldom equal apart from case, so every third pass builds
        // such a pair on purpose.
        if (i % 3 == 0) {  // often the same letters in another case
            b = a;
            for (char& c : b) {
                // Flipping 0x20 is limited to letters, because it would also turn '@' into '`' and
                // '[' into '{', which are not case pairs.
                if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                    c ^= 0x20;
                }
            }
        }
        const StrLiteral view(a.c_str());
        const int exact = Sign(std::strcmp(a.c_str(), b.c_str()));
        // strcasecmp compares as if in lower case. That matters for '[', '_' and '`', which lie
        // between 'Z' and 'a': folding to upper case would reverse their order against letters.
        const int folded = Sign(strcasecmp(a.c_str(), b.c_str()));
        {
            ScopedCaseMode mode(0);
            ASSERT_EQ(Sign(view.CompareCased(b.c_str())), exact) << a << " / " << b;
        }
        {
            ScopedCaseMode mode(1);
            ASSERT_EQ(Sign(view.CompareCased(b.c_str())), folded) << a << " / " << b;
        }
        {
            // Ordered as folded; equal-when-folded texts by their exact bytes.
            ScopedCaseMode mode(2);
            ASSERT_EQ(Sign(view.CompareCased(b.c_str())), folded ? folded : exact)
                << a << " / " << b;
        }
    }
}

// In mode 2 a text equal apart from case is ordered by its first exact difference: "aBc" against
// "AbC" gives 'a' - 'A' = 32. A folded difference wins over that: "ABD" against "abc" gives 'd' -
// 'c' = 1, although 'A' sorts before 'a'.
TEST(StrPtrTest, CompareCasedModeTwoCases) {
    ScopedCaseMode mode(2);
    const struct {
        const char* a;
        const char* b;
        int expected;  // exact value where it matters, else the sign
        bool exactValue;
    } cases[] = {
        {"abc", "ABC", 32, true},  {"ABC", "abc", -32, true}, {"ABD", "abc", 1, false},
        {"abc", "abc", 0, true},   {"aBc", "AbC", 32, true},  {"ab", "ABC", -1, false},
        {"Abc", "aBD", -1, false}, {"", "", 0, true},
    };
    for (const auto& c : cases) {
        const int r = StrLiteral(c.a).CompareCased(c.b);
        if (c.exactValue) {
            EXPECT_EQ(r, c.expected) << c.a << " / " << c.b;
        } else {
            EXPECT_EQ(Sign(r), c.expected) << c.a << " / " << c.b;
        }
    }
    // Set on top of mode 2, which is still in force until the end of the test; the last object
    // declared decides the mode.
    ScopedCaseMode modeOne(1);
    EXPECT_EQ(StrLiteral("abc").CompareCased("ABC"), 0);
    ScopedCaseMode modeZero(0);
    EXPECT_LT(StrLiteral("ABC").CompareCased("abc"), 0);
}

// Over its own length only: strncmp / strncasecmp are the oracles. Running
// out of that length at any stage is a match, in mode 2 too.
TEST(StrPtrTest, CompareCasedPrefixMatchesTheCLibrary) {
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; ++i) {
        const std::string a = RandomText(rng, 4);
        // On odd passes b starts with a random-length prefix of a, so that long matches and full
        // prefixes occur often enough.
        const std::string b =
            (i % 2 ? a.substr(0, rng() % (a.size() + 1)) : std::string()) + RandomText(rng, 4);
        const StrLiteral view(a.c_str());
        const StrLiteral other(b.c_str());
        const int exact = Sign(std::strncmp(a.c_str(), b.c_str(), a.size()));
        const int folded = Sign(strncasecmp(a.c_str(), b.c_str(), a.size()));
        for (int m = 0; m <= 2; ++m) {
            ScopedCaseMode mode(m);
            // Mode 2 shares the folded reference. This view ends at its NUL, so a folded match
            // runs out of length and returns 0 before the exact tie-break is reached.
            ASSERT_EQ(Sign(view.CompareCasedPrefix(other)), m == 0 ? exact : folded)
                << "mode " << m << ": " << a << " / " << b;
        }
    }
    // The argument may be longer; only this text's bytes count.
    EXPECT_EQ(StrLiteral("net").CompareCasedPrefix(StrLiteral("NET.bufsize")), 0);
    // A length of 0 matches the start of any text. These last checks set no mode and run under the
    // process's current one; the "net" line above needs it to be nonzero, since mode 0 tells 'n'
    // from 'N'.
    EXPECT_EQ(StrLiteral("").CompareCasedPrefix(StrLiteral("x")), 0);
    // The argument ends first: '.' is compared with its NUL, which is positive in each mode.
    EXPECT_GT(StrLiteral("net.x").CompareCasedPrefix(StrLiteral("net")), 0);
}

}  // namespace
