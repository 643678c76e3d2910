// Names and ids, and "auto" from the code pages in use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "charset/charset_api.h"
#include "charset/code_page_provider.h"
#include "charset/locale_codeset.h"
#include "tools/testsupport/process_runner.h"

namespace {

// Reports fixed code pages, so the tests don't depend on the terminal or locale they run in. A
// console value of 0 plays the part of a process without a console.
class FakeCodePageProvider : public CodePageProvider {
public:
    FakeCodePageProvider(int console, int ansi) : console(console), ansi(ansi) {}
    int ConsoleInputCodePage() override { return console; }
    int AnsiCodePage() override { return ansi; }

    int console;
    int ansi;
};

// Installs a provider for the length of a test.
class ScopedProvider {
public:
    // Installing returns the provider that was active before, which the destructor puts back. The
    // installed object is not owned, so it must outlive the scope: declare it first, as the tests
    // below do.
    explicit ScopedProvider(CodePageProvider* p) : previous(InstallCodePageProvider(p)) {}
    ~ScopedProvider() { InstallCodePageProvider(previous); }

private:
    CodePageProvider* previous;
};

TEST(CharsetApi, NamesAndIds) {
    EXPECT_EQ(CharSetApi::CharsetCount(), 38);
    // The round trip from id to name and back also proves that no two ids share a name, since the
    // lookup returns the first match.
    for (int id = 0; id < CharSetApi::CharsetCount(); ++id) {
        const char* name = CharSetApi::CharsetName(id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(CharSetApi::CharsetByName(name), id) << name;
    }
    EXPECT_STREQ(CharSetApi::CharsetName(0), "none");
    EXPECT_STREQ(CharSetApi::CharsetName(37), "iso8859-2");
    EXPECT_EQ(CharSetApi::CharsetName(38), nullptr);
    EXPECT_EQ(CharSetApi::CharsetName(-1), nullptr);
    // Literal numbers rather than enumerators, so that inserting an id in the middle of the enum
    // fails here.
    EXPECT_EQ(CharSetApi::CharsetByName("utf16"), 17);
    EXPECT_EQ(CharSetApi::CharsetByName("utf8unchecked-bom"), 26);
    // Near misses: other case, an added hyphen, surrounding blanks, and a known name with a
    // character appended, which a prefix comparison would accept.
    for (const char* other : {"UTF8", "Utf8", "utf-8", "", " utf8", "utf8 ", "winansi2"}) {
        EXPECT_EQ(CharSetApi::CharsetByName(other), -1) << other;
    }
    EXPECT_EQ(CharSetApi::CharsetByName(nullptr), -1);
}

TEST(CharsetApi, UnicodeIds) {
    // The cases sit on both sides of each boundary: 12 and 13, 26 and 27, and the values just
    // outside the table, -1 and 38.
    const struct {
        int id;
        int unicode;
    } cases[] = {{-1, 0}, {0, 0},  {1, 1},  {2, 0},  {3, 1},  {4, 0},  {12, 0},
                 {13, 1}, {18, 1}, {25, 1}, {26, 1}, {27, 0}, {37, 0}, {38, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CharSetApi::IsUnicodeCharset(c.id), c.unicode) << c.id;
    }
}

TEST(CharsetApi, AutoTakesTheConsoleThenTheSystemCodePage) {
    const struct {
        int codePage;
        const char* name;
    } table[] = {{437, "winoem"},        {850, "cp850"},         {852, "cp852"},
                 {858, "cp858"},         {932, "shiftjis"},      {936, "cp936"},
                 {949, "cp949"},         {950, "cp950"},         {1200, "utf16le-bom"},
                 {1201, "utf16be-bom"},  {1250, "cp1250"},       {1251, "cp1251"},
                 {1252, "winansi"},      {1253, "cp1253"},       {10000, "macosroman"},
                 {12000, "utf32le-bom"}, {12001, "utf32be-bom"}, {20866, "koi8-r"},
                 {20932, "eucjp"},       {28591, "iso8859-1"},   {28592, "iso8859-2"},
                 {28595, "iso8859-5"},   {28597, "iso8859-7"},   {28605, "iso8859-15"},
                 {65001, "utf8"}};
    for (const auto& row : table) {
        const int id = CharSetApi::CharsetByName(row.name);
        // The system code page is 1252 here, so apart from the 1252 row itself a result taken from
        // the wrong source would show.
        FakeCodePageProvider console(row.codePage, 1252);
        ScopedProvider scope(&console);
        EXPECT_EQ(CharSetApi::CharsetByName("auto"), id) << row.codePage;
        FakeCodePageProvider noConsole(0, row.codePage);
        // Nested inside the first scope. Destruction runs in reverse, so this one reinstalls
        // `console` and the outer one then restores the provider from before the test.
        ScopedProvider scope2(&noConsole);
        EXPECT_EQ(CharSetApi::CharsetDiscover(), id) << row.codePage;
    }
    FakeCodePageProvider cp850(850, 1252);
    FakeCodePageProvider ansiOnly(0, 1252);
    // 866 has no entry. Had the lookup gone on to 1252, the result would be 6 (winansi) instead of
    // -1.
    FakeCodePageProvider cp866(866, 1252);
    {
        ScopedProvider scope(&cp850);
        EXPECT_EQ(CharSetApi::CharsetByName("auto"), 30);
    }
    {
        ScopedProvider scope(&ansiOnly);
        EXPECT_EQ(CharSetApi::CharsetByName("auto"), 6);
    }
    {
        // Not retried with the system's code page.
        ScopedProvider scope(&cp866);
        EXPECT_EQ(CharSetApi::CharsetByName("auto"), -1);
    }
}

TEST(CharsetApi, LocaleCodesets) {
    // The first variable that is set and not empty decides, even when it names no codeset: "POSIX"
    // in LC_ALL hides the ISO-8859-1 in LANG. The codeset is the text after the dot, without an @
    // modifier. A missing codeset and the ASCII names give 65001, while an unknown one such as
    // TIS-620 gives 0.
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* codeset;
        int codePage;
    } cases[] = {
        {nullptr, nullptr, nullptr, "", 65001},
        {"C", nullptr, nullptr, "", 65001},
        {"POSIX", nullptr, "de_DE.ISO-8859-1", "", 65001},
        {"", "", "de_DE.ISO-8859-15@euro", "ISO-8859-15", 28605},
        {nullptr, "ja_JP.eucJP", "en_US.UTF-8", "eucJP", 20932},
        {"C.UTF-8", "ja_JP.SJIS", nullptr, "UTF-8", 65001},
        {"en_US.utf8", nullptr, nullptr, "utf8", 65001},
        {"ja_JP.Shift_JIS", nullptr, nullptr, "Shift_JIS", 932},
        {"ja_JP.CP932", nullptr, nullptr, "CP932", 932},
        {"zh_CN.GB2312", nullptr, nullptr, "GB2312", 936},
        {"zh_CN.gbk", nullptr, nullptr, "gbk", 936},
        {"zh_TW.Big5", nullptr, nullptr, "Big5", 950},
        {"ko_KR.EUC-KR", nullptr, nullptr, "EUC-KR", 949},
        {"ko_KR.UHC", nullptr, nullptr, "UHC", 949},
        {"ru_RU.KOI8-R", nullptr, nullptr, "KOI8-R", 20866},
        {"ru_RU.CP1251", nullptr, nullptr, "CP1251", 1251},
        {"el_GR.iso88597", nullptr, nullptr, "iso88597", 28597},
        {"pl_PL.ISO-8859-2", nullptr, nullptr, "ISO-8859-2", 28592},
        {"ru_RU.ISO-8859-5", nullptr, nullptr, "ISO-8859-5", 28595},
        {"en_US.IBM437", nullptr, nullptr, "IBM437", 437},
        {"de_DE.cp850@euro", nullptr, nullptr, "cp850", 850},
        {"C.ANSI_X3.4-1968", nullptr, nullptr, "ANSI_X3.4-1968", 65001},
        {"en_US.US-ASCII", nullptr, nullptr, "US-ASCII", 65001},
        {"th_TH.TIS-620", nullptr, nullptr, "TIS-620", 0},
        {"en_US", nullptr, nullptr, "", 65001},
    };
    for (const auto& c : cases) {
        const std::string codeset = LocaleCodeset(c.lcAll, c.lcCtype, c.lang);
        // A null char pointer must not be streamed, hence the substitute text.
        EXPECT_EQ(codeset, c.codeset) << (c.lcAll ? c.lcAll : "(null)");
        EXPECT_EQ(CodePageForCodeset(codeset), c.codePage) << codeset;
    }
}

// Compares code pages instead of spellings, because the two sides may name one codeset
// differently: for "C" LocaleCodeset returns an empty string, while the program prints a name of
// its own.
TEST(CharsetApi, CodesetsAgreeWithTheLocaleProgram) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
        q7vc::testsupport::ProcessOptions options;
        // Set for the child process only; the test's own environment stays as it is.
        options.env = {std::string("LC_ALL=") + locale};
        const auto r = q7vc::testsupport::runProcess({"locale", "charmap"}, options);
        ASSERT_TRUE(r.started) << r.error;
        std::string charmap = r.out;
        // The program ends its output with a newline, which would otherwise become part of the
        // codeset name.
        while (!charmap.empty() && (charmap.back() == '\n' || charmap.back() == '\r')) {
            charmap.pop_back();
        }
        EXPECT_EQ(CodePageForCodeset(LocaleCodeset(locale, nullptr, nullptr)),
                  CodePageForCodeset(charmap))
            << locale << " is " << charmap;
    }
}

TEST(CharsetApi, SystemProviderReadsTheLocaleVariables) {
    const char* saved = std::getenv("LC_ALL");
    // Copied because a later setenv can invalidate the pointer from getenv. From here on `saved`
    // only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "de_DE.ISO-8859-15@euro", 1);
    CodePageProvider& system = SystemCodePageProvider();
    EXPECT_EQ(system.AnsiCodePage(), 28605);
    // Standard input may or may not be a terminal when the test runs, so both outcomes are allowed
    // for. The "auto" check below holds either way: without a console the system code page gives
    // the same 28605.
    EXPECT_EQ(system.ConsoleInputCodePage(), isatty(0) ? 28605 : 0);
    EXPECT_EQ(CharSetApi::CharsetByName("auto"), CharSetApi::CsIso8859_15);
    setenv("LC_ALL", "C", 1);
    // The changed variable shows up at once, so the provider must read the environment at each
    // call rather than remember the first answer.
    EXPECT_EQ(CharSetApi::CharsetDiscover(), CharSetApi::CsUtf8);
    // An unset variable is removed again rather than left empty, so later tests see the original
    // environment.
    if (saved) {
        setenv("LC_ALL", keep.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
