// The name rules: the known-name check behind the "Unrecognized variable"
// warning, and what may be stored at all.

#include <string>

#include <gtest/gtest.h>
#include "settings/settings_names.h"
#include "support/strings/case_mode.h"

namespace {

// Takes the length from the string, so embedded NULs count. The view only borrows the bytes: a
// temporary argument lasts to the end of the full expression, which is enough for the calls here.
StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

TEST(SettingsNamesTest, UnrecognizedNames) {
    struct Case {
        int caseMode;
        const char* name;
        bool unrecognized;
    };
    // Under modes 0 and 2 "q7port" is not flagged, because it already fails the "Q7" prefix test.
    // "Q7port" passes that test, then matches no known name, and so is flagged. Mode 1 ignores
    // case, so both spellings are known there.
    const Case kCases[] = {
        {1, "Q7FOO", true},
        {1, "Q7PORT", false},
        {1, "q7port", false},
        {1, "q7foo", true},
        {1, "Q7ZEROSYNC", false},
        {1, "Q7ALIASES", false},
        {1, "Q7_X_CHARSET", false},
        {1, "q7_x_charset", false},
        {1, "Q7__CHARSET", false},
        {1, "Q7_CHARSET", true},
        {1, "Q7_X_CHARSETS", true},
        {1, "Q7", true},
        {1, "Q", false},
        {1, "P4PORT", false},
        {1, "#Q7PORT", false},
        {0, "q7port", false},
        {0, "Q7port", true},
        {0, "Q7_x_charset", true},
        {2, "q7PORT", false},
        {2, "Q7port", true},
    };
    // CaseMode is global, so it is put back for other tests. The EXPECT checks do not leave the
    // loop early, so the restore is reached even after a mismatch.
    const int saved = CaseMode;
    for (const Case& c : kCases) {
        CaseMode = c.caseMode;
        EXPECT_EQ(c.unrecognized, IsUnrecognizedSettingName(View(c.name)))
            << c.name << " in mode " << c.caseMode;
    }
    CaseMode = saved;
}

TEST(SettingsNamesTest, StorableNamesAndValues) {
    EXPECT_TRUE(IsStorableSettingName(View("Q7PORT")));
    EXPECT_TRUE(IsStorableSettingName(View("has space")));
    // The explicit length keeps the NUL in the last string; without it the string would be just
    // "a", which is storable.
    for (const std::string& bad : {std::string(), std::string("a=b"), std::string("a\nb"),
                                   std::string("a\r"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(IsStorableSettingName(View(bad))) << bad;
    }
    EXPECT_TRUE(IsStorableSettingValue(View("")));
    EXPECT_TRUE(IsStorableSettingValue(View("a=b c")));
    for (const std::string& bad : {std::string("a\nb"), std::string("\r"), std::string("a\0", 2)}) {
        EXPECT_FALSE(IsStorableSettingValue(View(bad))) << bad;
    }
}

TEST(SettingsNamesTest, Comparisons) {
    const int saved = CaseMode;
    CaseMode = 1;
    EXPECT_TRUE(SettingNamesEqual(View("Q7PORT"), "q7port"));
    EXPECT_FALSE(SettingNamesEqual(View("Q7PORT"), "Q7PORTX"));
    // Equal up to the NUL, but 3 bytes against 2, so the names differ.
    EXPECT_FALSE(SettingNamesEqual(View(std::string("Q7\0", 3)), "Q7"));
    CaseMode = 0;
    EXPECT_FALSE(SettingNamesEqual(View("Q7PORT"), "q7port"));
    // CaseMode is still 0 here, which shows that the folded comparison does not depend on it.
    EXPECT_TRUE(SettingNamesEqualFolded(View("Q7PASSWD"), "q7passwd"));
    CaseMode = 2;
    EXPECT_FALSE(SettingNamesEqual(View("Q7PORT"), "q7port"));
    CaseMode = saved;
}

}  // namespace
