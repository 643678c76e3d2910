// DiffFlags: option texts and the four fields they give.

#include "diff/diff_flags.h"

#include <gtest/gtest.h>

namespace {

// A table of option texts is run through the DiffFlags constructor and the four resulting fields
// are compared with the expected ones. A second test covers the context count that ContextLines
// derives. Each row starts from a new object, so rows do not influence one another.
struct FlagsCase {
    const char* options;
    int style;
    int reader;
    int mergeMode;
    int context;
};

TEST(DiffFlags, OptionTextsGiveTheirFields) {
    // Styles and readers are written as plain numbers, so renumbering an enumerator fails here
    // too. Pairs such as "hb" and "bh" pin the order rule: h sets both style and reader, and a
    // later b replaces the reader alone.
    const FlagsCase cases[] = {
        {nullptr, 0, 0, 0, -1},
        {"", 0, 0, 0, -1},
        {"c5", 1, 0, 0, 5},
        {"5c", 1, 0, 0, 5},
        {"C", 1, 0, 0, -1},
        {"u", 2, 0, 0, -1},
        {"u12", 2, 0, 0, 12},
        {"1u2", 2, 0, 0, 12},
        {"U0", 2, 0, 0, 0},
        {"n", 3, 0, 0, -1},
        {"s", 5, 0, 0, -1},
        {"h", 4, 1, 0, -1},
        {"H", 4, 1, 0, -1},
        {"v", 4, 5, 0, -1},
        {"hb", 4, 3, 0, -1},
        {"bh", 4, 1, 0, -1},
        {"vh", 4, 1, 0, -1},
        {"l", 0, 2, 0, -1},
        {"w", 0, 4, 0, -1},
        {"b", 0, 3, 0, -1},
        {"cu", 2, 0, 0, -1},
        {"uc", 1, 0, 0, -1},
        // Lower case only: n, s, v, b, l, w.
        {"NSVBLW", 0, 0, 0, -1},
        {"g", 0, 0, 1, -1},
        {"G", 0, 0, 1, -1},
        {"gg", 0, 0, 1, -1},
        {"gx", 0, 0, 4, -1},
        {"xg", 0, 0, 4, -1},
        {"x", 0, 0, 3, -1},
        {"xx", 0, 0, 3, -1},
        {"t", 0, 0, 2, -1},
        {"gt", 0, 0, 2, -1},
        {"T", 0, 0, 2, -1},
        {"-?z!", 0, 0, 0, -1},
        // The count saturates instead of overflowing.
        {"u99999999999999999999", 2, 0, 0, DiffFlags::kMaxContext},
    };
    for (const FlagsCase& c : cases) {
        const DiffFlags flags(c.options);
        // The option text labels a failure, as the rows share the same four checks; a null text
        // gets a readable label.
        const char* name = c.options ? c.options : "(null)";
        EXPECT_EQ(flags.style, c.style) << name;
        EXPECT_EQ(flags.reader, c.reader) << name;
        EXPECT_EQ(flags.mergeMode, c.mergeMode) << name;
        EXPECT_EQ(flags.context, c.context) << name;
    }
}

TEST(DiffFlags, ContextDefaultsToThreeOnlyWithoutDigits) {
    EXPECT_EQ(DiffFlags("u").ContextLines(), 3);
    // An explicit 0 has to stay apart from the -1 of no digits, which alone turns into 3.
    EXPECT_EQ(DiffFlags("u0").ContextLines(), 0);
    EXPECT_EQ(DiffFlags("c5").ContextLines(), 5);
}

}  // namespace
