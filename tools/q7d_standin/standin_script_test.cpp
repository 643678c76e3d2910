// The stand-in server's script language, command line and transcript form.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/q7d_standin/standin_options.h"
#include "tools/q7d_standin/standin_script.h"
#include "tools/q7d_standin/standin_transcript.h"

namespace {

// Covers the step kinds and the value forms in one script with two blocks, so that it also shows
// the second "on" ending the first block.
TEST(StandinScript, ReadsBlocksStepsAndDecodedValues) {
    StandinScript script;
    std::string error;
    ASSERT_TRUE(
        script.Parse("# a comment\n"
                     "on user-ask\n"
                     "  client-Prompt data=Name%3a%20 confirm=dm-Answer =pos empty=\n"
                     "  wait\n"
                     "  sleep 5\n"
                     "  release\n"
                     "on *\n"
                     "  close\n",
                     &error))
        << error;
    const std::vector<StandinStep>* ask = script.StepsFor("user-ask");
    ASSERT_NE(ask, nullptr);
    // The size is asserted before the steps are indexed; the four are the prompt, wait, sleep and
    // release.
    ASSERT_EQ(ask->size(), 4u);
    const StandinStep& prompt = (*ask)[0];
    EXPECT_EQ(prompt.function, "client-Prompt");
    ASSERT_EQ(prompt.variables.size(), 4u);
    // "%3a" decodes to ':' and "%20" to a space, which could not stand in the script unescaped.
    EXPECT_EQ(prompt.variables[0].value, "Name: ");
    // "=pos" has its '=' at position 0, which leaves the name empty and makes the value
    // positional.
    EXPECT_EQ(prompt.variables[2].name, "");
    EXPECT_EQ(prompt.variables[2].value, "pos");
    EXPECT_EQ(prompt.variables[3].value, "");
    EXPECT_EQ((*ask)[1].kind, StandinStep::Wait);
    EXPECT_EQ((*ask)[2].milliseconds, 5);
    EXPECT_EQ((*ask)[3].function, "release");

    // "*" answers other commands, never the connection's own functions.
    ASSERT_NE(script.StepsFor("user-other"), nullptr);
    // No block is named "user-other", so the lookup falls back to "*", whose first step is the
    // close.
    EXPECT_EQ((*script.StepsFor("user-other"))[0].kind, StandinStep::Close);
    EXPECT_EQ(script.StepsFor("dm-Answer"), nullptr);
}

// Each text breaks one rule, and the expected message also fixes the line number, which counts
// from 1.
TEST(StandinScript, RefusesMalformedLinesNamingThemAndKeepsTheOldScript) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"release\n", "line 1: a step before the first \"on\""},
        {"on\n", "line 1: \"on\" takes one function name"},
        {"on a\nsleep\n", "line 2: \"sleep\" takes milliseconds from 0 to 600000"},
        {"on a\nsleep -1\n", "line 2: \"sleep\" takes milliseconds from 0 to 600000"},
        {"on a\nsleep 99999999999999999999\n",
         "line 2: \"sleep\" takes milliseconds from 0 to 600000"},
        {"on a\nwait 3\n", "line 2: \"wait\" takes nothing"},
        {"on a\nf novalue\n", "line 2: \"novalue\" is not name=value"},
        {"on a\nf x=%4\n", "line 2: bad %-escape in \"x=%4\""},
        {"on a\nf x=%zz\n", "line 2: bad %-escape in \"x=%zz\""},
        {"on a\ndiff3-merge handle=m yours=y base=b\n", "line 2: \"diff3-merge\" needs theirs="},
    };
    StandinScript script;
    std::string error;
    // A good script is loaded first, so that the failing ones have something to leave intact.
    ASSERT_TRUE(script.Parse("on user-a\nrelease\n", &error));
    for (const auto& c : cases) {
        EXPECT_FALSE(script.Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Most of the failing texts had already opened a block "a" when they were refused, yet
    // "user-a" is still found because Parse replaces the map only on success.
    EXPECT_NE(script.StepsFor("user-a"), nullptr);
}

TEST(StandinTranscript, EscapesShortValuesAndSumsLongOnes) {
    // Characters with no special meaning pass through unchanged.
    EXPECT_EQ(TranscriptValue("abc", 3), "abc");
    // The length is passed explicitly because the value holds a zero byte; the nine bytes end in
    // 0xe9, which must come out as two digits and not sign-extended.
    EXPECT_EQ(TranscriptValue("a b=c%\n\0\xe9", 9), "a%20b%3Dc%25%0A%00%E9");
    // zlib's CRC-32 of 65 'a' bytes, as python3 -c "import zlib;
    // print('%08x' % zlib.crc32(b'a' * 65))" gives it.
    const std::string longValue(65, 'a');
    // 65 bytes is one more than the longest value that is written out in full.
    EXPECT_EQ(TranscriptValue(longValue.data(), longValue.size()), "<65 bytes crc32 f33faf5d>");
}

// Failing cases expect an empty address, since the parser sets it only after every check has
// passed.
TEST(StandinOptions, ReadsTheCommandLine) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        const char* address;
        const char* error;
    } cases[] = {
        {{"0"}, true, "127.0.0.1:0", ""},
        {{"--once", "--read-delay", "20", "1666"}, true, "127.0.0.1:1666", ""},
        {{"[::1]:0"}, true, "[::1]:0", ""},
        {{}, false, "", "no port given"},
        {{"1", "2"}, false, "", "unexpected argument: 2"},
        {{"--read-delay", "x", "0"}, false, "", "--read-delay takes milliseconds from 0 to 60000"},
        {{"--deadline"}, false, "", "unknown option or missing value: --deadline"},
        {{"--stdio", "--transcript", "t.txt"}, true, "rsh:stdio", ""},
        {{"--stdio", "0"}, false, "", "--stdio takes no port"},
    };
    for (const auto& c : cases) {
        // The parser starts at index 1, so a program name has to fill index 0.
        std::vector<char*> argv = {const_cast<char*>("q7d-standin")};
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
        }
        // Fresh options for each case, because the parser writes only the fields its arguments
        // name and would carry over a flag such as stdio.
        StandinOptions options;
        std::string error;
        EXPECT_EQ(ParseStandinOptions(static_cast<int>(argv.size()), argv.data(), &options, &error),
                  c.ok);
        EXPECT_EQ(options.listenAddress, c.address);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
