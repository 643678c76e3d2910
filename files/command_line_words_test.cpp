// The splitter by the Windows C run-time rules: a hand table of the rules'
// own cases, and python3's subprocess.list2cmdline (which quotes by the same
// rules) as an independent oracle over generated tricky words.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "files/command_line_words.h"
#include "support/strings/str_ptr.h"
#include "tools/testsupport/process_runner.h"

namespace {

using Words = std::vector<std::string>;

// Starts with a stale word in the list, so every call also checks that SplitCommandLine replaces
// the contents instead of appending to them.
Words Split(const std::string& text) {
    Words words = {"left over"};
    SplitCommandLine(StrPtr(text.data(), static_cast<int32_t>(text.size())), &words);
    return words;
}

// Expected words are written out by hand, independent of Python. In the row with three backslashes
// before a quote, one backslash and a literal quote remain and the following blank still
// separates; with four, two remain and the quote opens a part that holds the blank.
TEST(CommandLineWordsTest, RuleTable) {
    struct Case {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"\"abc\" d e", {"abc", "d", "e"}},
        {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"a\"b\"\" c d", {"ab\" c d"}},  // "" inside quotes: one literal quote
        {"\"\" x \"\"", {"", "x", ""}},
        {"\"open to the end", {"open to the end"}},
        {"trailing\\", {"trailing\\"}},
        {"\"C:\\Program Files\\ed.exe\" -f", {"C:\\Program Files\\ed.exe", "-f"}},
        {"ssh -l me host 'q7d -i'", {"ssh", "-l", "me", "host", "'q7d", "-i'"}},
        {"a;b|c $HOME `x`", {"a;b|c", "$HOME", "`x`"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text), c.words);
    }
}

// Hex digits let tabs, blanks, quotes and backslashes pass through the line-based exchange with
// Python without clashing with its commas and line ends.
std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (const unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Lists of 1-4 words of up to 7 characters from an alphabet of blanks,
// tabs, quotes and backslashes; empty words included.
std::vector<Words> TrickyLists(int count) {
    // Quote and backslash are listed twice, so half of the draws are one of them and runs of
    // backslashes before quotes come up often. The array has no closing NUL, so sizeof gives
    // exactly the 8 choices.
    const char alphabet[] = {'a', 'b', ' ', '\t', '"', '\\', '\\', '"'};
    // A fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 random(20261216);
    std::vector<Words> lists;
    for (int i = 0; i < count; ++i) {
        Words words(1 + random() % 4);
        for (std::string& w : words) {
            const size_t length = random() % 8;
            for (size_t k = 0; k < length; ++k) {
                w += alphabet[random() % sizeof alphabet];
            }
        }
        lists.push_back(words);
    }
    return lists;
}

// Python joins each list into a command line and Split must give the list back. All lists go
// through one Python process, and answers are matched to lists by their order.
TEST(CommandLineWordsTest, UndoesPythonsList2cmdline) {
    const std::vector<Words> lists = TrickyLists(2000);
    // One list per line, words hex-encoded and separated by commas.
    std::string input;
    for (const Words& words : lists) {
        for (size_t i = 0; i < words.size(); ++i) {
            // An empty word becomes an empty field. Since a list has at least one word, an empty
            // line stands for one empty word, and Python's split(',') reads it that way.
            input += (i ? "," : "") + Hex(words[i]);
        }
        input += "\n";
    }
    // Latin-1 maps each byte to one character and back, so the words reach list2cmdline and return
    // byte for byte.
    const std::string script =
        "import subprocess, sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    words = [bytes.fromhex(w).decode('latin-1') for w in line.split(',')]\n"
        "    print(subprocess.list2cmdline(words).encode('latin-1').hex())\n";
    q7vc::testsupport::ProcessOptions options;
    options.stdinText = input;
    const auto result = q7vc::testsupport::runProcess({"python3", "-c", script}, options);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_EQ(result.exitCode, 0) << result.err;

    size_t at = 0;
    for (const Words& words : lists) {
        const size_t end = result.out.find('\n', at);
        // Stops the test if Python printed fewer lines than there are lists, before end is used as
        // a position.
        ASSERT_NE(end, std::string::npos);
        const std::string joined = Unhex(result.out.substr(at, end - at));
        at = end + 1;
        EXPECT_EQ(Split(joined), words) << "command line: [" << joined << "]";
    }
}

}  // namespace
