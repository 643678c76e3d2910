/*
 * Checks the stack-built views against std::to_chars and hand-written texts, with attention to the
 * edges: a null literal, the extreme integers, and names that just fit or overrun the 64-byte
 * buffer.
 */
#include "support/strings/str_views.h"

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

TEST(StrViewsTest, Literal) {
    StrLiteral s("code");
    EXPECT_EQ(s.Len(), 4);
    EXPECT_STREQ(s.Chars(), "code");
    StrLiteral none(nullptr);
    EXPECT_EQ(none.Len(), 0);
    EXPECT_STREQ(none.Chars(), "");
}

TEST(StrViewsTest, IntMatchesToChars) {
    std::mt19937_64 rng(1);
    std::vector<int64_t> values = {0,   1,         -1,        9,         10,        -10,
                                   -42, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int i = 0; i < 2000; ++i) {
        // The shift by 0 to 63 bits spreads the values over short and long numbers of both signs.
        values.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
    }
    for (int64_t v : values) {
        char expected[32];
        *std::to_chars(expected, expected + sizeof expected, v).ptr = '\0';
        const StrInt s(v);
        EXPECT_EQ(Text(s), expected);
        EXPECT_EQ(s.Len(), static_cast<int32_t>(std::strlen(expected)));
        EXPECT_EQ(s.Chars()[s.Len()], '\0');
    }
    EXPECT_EQ(Text(StrInt(0)), "0");
    EXPECT_EQ(StrInt(-42).Len(), 3);
    EXPECT_EQ(Text(StrInt(int32_t{-7})), "-7");  // 32-bit values sign-extend
}

TEST(StrViewsTest, IndexedName) {
    EXPECT_EQ(Text(StrIndexedName("code", 3)), "code3");
    EXPECT_EQ(Text(StrIndexedName(StrLiteral("fmt"), 12)), "fmt12");
    EXPECT_EQ(Text(StrIndexedName("", 0)), "0");
    EXPECT_EQ(Text(StrIndexedName("x", -1)), "x-1");

    // A name view needs no NUL of its own.
    const char joined[] = "codefmt";
    // The view covers only the first four bytes; a build that looked for a NUL instead would give
    // "codefmt7".
    EXPECT_EQ(Text(StrIndexedName(StrPtr(joined, 4), 7)), "code7");

    // Long names are cut so that name, digits and NUL fit in 64 bytes.
    const std::string longName(200, 'n');
    const StrIndexedName cut(longName.c_str(), 12345);
    EXPECT_EQ(cut.Len(), 63);
    EXPECT_EQ(Text(cut), std::string(58, 'n') + "12345");
    EXPECT_EQ(cut.Chars()[63], '\0');
    const StrIndexedName extreme(longName.c_str(), INT64_MIN);
    // INT64_MIN takes 20 characters, so 64 - 1 - 20 = 43 bytes of the name remain.
    EXPECT_EQ(Text(extreme), std::string(43, 'n') + "-9223372036854775808");
    // 61 name bytes, 2 digits and the NUL make exactly 64, so nothing is cut.
    const std::string fits(61, 'n');
    EXPECT_EQ(Text(StrIndexedName(fits.c_str(), 42)), fits + "42");
}

}  // namespace
