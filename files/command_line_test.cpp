// The command-line builders: the display text keeps the quoted Windows form,
// the argument vector holds the words themselves.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "files/argument_list.h"
#include "files/command_line.h"
#include "support/strings/str_buf.h"

namespace {

using Words = std::vector<std::string>;

// Passes the size along, so a NUL inside s counts as text, which the SetEnv test needs. A
// temporary string built for the argument lives until the end of the full expression, long enough
// for the call that receives the view.
StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

// Each row's words must come back unchanged from Words(), whatever quoting the display text shows.
// The row with an empty word shows two blanks in a row, one from each word added after "a".
TEST(CommandLineTest, JoinArgumentsQuotesOnlyWordsWithBlanks) {
    struct Case {
        Words words;
        const char* display;
    };
    const Case cases[] = {
        {{"a", "b c", "d"}, "a \"b c\" d"},
        {{"tab\there"}, "tab\there"},              // only a blank makes quotes
        {{"say \"hi\" \\"}, "\"say \"hi\" \\\""},  // nothing escaped
        {{"a", "", "b"}, "a  b"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        ArgumentList list;
        for (const std::string& w : c.words) {
            list.Add(View(w));
        }
        CommandLine line;
        JoinArguments(list, &line);
        EXPECT_EQ(Text(line.Display()), c.display);
        EXPECT_EQ(line.Words(), c.words);
    }
}

// The rows differ in what follows the first blanks. In "/opt/My Editor/ed" the one blank is
// followed by "E", so the text stays whole, while in "vim /etc/x" the "/" after the blank makes
// the split.
TEST(CommandLineTest, QuoteProgramSplitsAtTheFirstOptionThenAtBlanks) {
    struct Case {
        const char* command;
        const char* display;
        Words words;
    };
    const Case cases[] = {
        {"notepad", "\"notepad\"", {"notepad"}},
        {"vi -c set", "\"vi\" \"-c\" \"set\"", {"vi", "-c", "set"}},
        {"C:\\Program Files\\Ed\\ed.exe -f",
         "\"C:\\Program Files\\Ed\\ed.exe\" \"-f\"",
         {"C:\\Program Files\\Ed\\ed.exe", "-f"}},
        // Given quoted: shown as written, passed without the quotes.
        {"\"C:\\Program Files\\Ed\\ed.exe\" -f",
         "\"C:\\Program Files\\Ed\\ed.exe\" \"-f\"",
         {"C:\\Program Files\\Ed\\ed.exe", "-f"}},
        {"/opt/My Editor/ed", "\"/opt/My Editor/ed\"", {"/opt/My Editor/ed"}},
        {"vim /etc/x", "\"vim\" \"/etc/x\"", {"vim", "/etc/x"}},
        {"ed +5 -s", "\"ed\" \"+5\" \"-s\"", {"ed", "+5", "-s"}},
        {"vi -c  set ", "\"vi\" \"-c\" \"set\"", {"vi", "-c", "set"}},
        // No shell quoting: the single quotes are part of the words.
        {"vim -c 'set tw=72'",
         "\"vim\" \"-c\" \"'set\" \"tw=72'\"",
         {"vim", "-c", "'set", "tw=72'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CommandLine line;
        QuoteProgram(&line, View(c.command));
        EXPECT_EQ(Text(line.Display()), c.display);
        EXPECT_EQ(line.Words(), c.words);
    }
}

// Words added after QuoteProgram are not split again, so "my file" stays one word although it
// holds a blank.
TEST(CommandLineTest, AddArgumentFollowsTheProgram) {
    CommandLine line;
    QuoteProgram(&line, View("vi -c set"));
    AddArgument(&line, View("my file"));
    AddArgument(&line, View("x\" -c \"!cmd"));  // a hostile file name stays one word
    AddArgument(&line, View("\"quoted\""));
    // The display text alone is ambiguous here: the file name reads like three words, "x", -c and
    // "!cmd". The check of Words() below is the one that proves it is passed as a single word.
    EXPECT_EQ(Text(line.Display()),
              "\"vi\" \"-c\" \"set\" \"my file\" \"x\" -c \"!cmd\" \"quoted\"");
    EXPECT_EQ(line.Words(), (Words{"vi", "-c", "set", "my file", "x\" -c \"!cmd", "quoted"}));
}

// Secret words enter by three routes, JoinArguments, AddArgument and AddWord, and must be masked
// on each. "pass word" would be quoted for its blank, but the mask replaces the quoted form as a
// whole, so no quotes give away that it holds one.
TEST(CommandLineTest, SecretWordsArePassedButNeverShown) {
    ArgumentList list;
    list.Add("q7vc");
    list.Add("-P");
    list.Add("pass word", CommandWordSecret);
    CommandLine line;
    JoinArguments(list, &line);
    AddArgument(&line, View("hunter2"), CommandWordSecret);
    line.AddWord(std::string("s3cret"), CommandWordSecret);
    EXPECT_EQ(Text(line.Display()), "q7vc -P ****** ****** ******");
    EXPECT_EQ(line.Words(), (Words{"q7vc", "-P", "pass word", "hunter2", "s3cret"}));
}

// Q7 is a prefix of Q7PASSWD, which checks that names are matched whole. The replaced entry keeps
// its first position in the list, and a value may itself hold "=".
TEST(CommandLineTest, SetEnvReplacesByNameAndRefusesBadNames) {
    CommandLine line;
    EXPECT_TRUE(line.SetEnv(View("Q7PASSWD"), View("one")));
    EXPECT_TRUE(line.SetEnv(View("Q7"), View("short")));
    EXPECT_TRUE(line.SetEnv(View("Q7PASSWD"), View("two=2")));
    EXPECT_FALSE(line.SetEnv(View(""), View("x")));
    EXPECT_FALSE(line.SetEnv(View("A=B"), View("x")));
    // The explicit length 3 keeps the NUL and the B; built from the literal alone, the string
    // would stop at the NUL and be the valid name "A".
    EXPECT_FALSE(line.SetEnv(View(std::string("A\0B", 3)), View("x")));
    // Also shows that the three refused calls added nothing.
    EXPECT_EQ(line.Environment(), (Words{"Q7PASSWD=two=2", "Q7=short"}));
    EXPECT_EQ(Text(line.Display()), "");
}

}  // namespace
