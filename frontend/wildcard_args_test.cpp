/*
 * Checks wildcard expansion at three levels: the matcher on plain strings, one word against a
 * directory, and a whole argument vector against the working directory. The last two share a
 * fixture that fills a temporary folder before each test, so the expected lists can be exact.
 */
#include "frontend/wildcard_args.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using testsupport::TempDir;
using Words = std::vector<std::string>;

// Matching is case-sensitive and covers the whole name. "*" accepts an empty run while "?" needs
// exactly one character, so "a?c" rejects "ac". Brackets are ordinary characters: "[ab]" matches
// itself, not "a".
TEST(WildcardTest, Matching) {
    const std::string manyA(60, 'a');  // would take exponential time if backtracking
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"?", "", false},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "A.TXT", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*b*c", "xxaxbxxc", true},
        {"*a*b*c", "xxaxcb", false},
        {"[ab]", "a", false},
        {"[ab]", "[ab]", true},
        {"-?", "-a", true},
        {"**", "x", true},
        {"a*", "a", true},
        {"*aaa*b", manyA.c_str(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

class WildcardDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // "B.txt" and "b.txt" must stay separate files, so the temporary folder needs a
        // case-sensitive file system. "-a" gives a name that looks like an option.
        for (const char* name : {"b.txt", "a.txt", "c.log", "-a", "B.txt", "sub/x.c", "sub/y.c"}) {
            ASSERT_TRUE(dir_.writeFile(name, ""));
        }
    }
    TempDir dir_;
};

TEST_F(WildcardDirTest, ExpandsAgainstADirectory) {
    const std::string d = dir_.path();
    const struct {
        std::string word;
        Words expected;
    } cases[] = {
        {d + "/*.txt", {d + "/B.txt", d + "/a.txt", d + "/b.txt"}},  // byte order
        {d + "/?.log", {d + "/c.log"}},
        {d + "/*.none", {d + "/*.none"}},  // no match: unchanged
        {d + "/sub/*", {d + "/sub/x.c", d + "/sub/y.c"}},
        {d + "/*", {d + "/-a", d + "/B.txt", d + "/a.txt", d + "/b.txt", d + "/c.log", d + "/sub"}},
        {d + "\\*.log", {d + "\\c.log"}},  // "\" kept as typed
        {d + "/nosuchdir/*", {d + "/nosuchdir/*"}},
        {d + "/s*/x.c", {d + "/s*/x.c"}},              // only the last part matches
        {"C:" + d + "/*.txt", {"C:" + d + "/*.txt"}},  // drive colon
        {d + "/a.txt", {d + "/a.txt"}},                // no wildcard
        {d + "/.*", {d + "/.*"}},                      // "." and ".." never match
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expandWildcardWord(c.word), c.expected) << c.word;
    }
}

TEST_F(WildcardDirTest, ExpandsRelativeToTheWorkingDirectory) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    std::string program = "q7vc", w1 = "*.log", w2 = "-?", w3 = "plain", w4 = "x:*";
    // The strings own the writable characters that argv points to, so they must outlive the call.
    // The count of 5 leaves out the closing null.
    char* argv[] = {program.data(), w1.data(), w2.data(), w3.data(), w4.data(), nullptr};
    const Words words = expandWildcardArguments(5, argv);
    // Restored before the comparison, so a mismatch cannot leave later tests in the temporary
    // folder.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(words, (Words{"q7vc", "c.log", "-a", "plain", "x:*"}));
}

}  // namespace
}  // namespace q7vc
