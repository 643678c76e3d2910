// The generated completion scripts in real shells. bash sources the script
// and calls its function the way the completion system does (COMP_WORDS,
// COMP_CWORD, COMP_LINE, COMP_POINT set; COMPREPLY read back), once alone
// and once with bash-completion loaded; zsh checks the function and loads
// it through compinit.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using namespace testsupport;

const std::string kDocsDir = Q7VC_DOCS_DIR;
const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Sources the script, fills the completion variables from the words after
// it (the last one is the word being completed) and prints COMPREPLY.
const char kBashDriver[] = R"(
[[ -n $Q7_LOAD_BASH_COMPLETION ]] && source "$Q7_LOAD_BASH_COMPLETION"
source "$1" || exit 3
shift
COMP_WORDS=("$@")
COMP_CWORD=$(( $# - 1 ))
COMP_LINE=${Q7_COMP_LINE:-$*}
COMP_POINT=${#COMP_LINE}
COMPREPLY=(stale)
_q7vc q7vc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
for w in "${COMPREPLY[@]}"; do printf '%s\n' "$w"; done
)";

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

const std::vector<std::string> kCommandWords = {"branchmappings",
                                                "branches",
                                                "diff",
                                                "groups",
                                                "branch",
                                                "change",
                                                "pendingchange",
                                                "client",
                                                "workspace",
                                                "depot",
                                                "group",
                                                "job",
                                                "label",
                                                "stream",
                                                "user",
                                                "jobs",
                                                "labels",
                                                "pendingchanges",
                                                "resolve",
                                                "revisiongraph",
                                                "revgraph",
                                                "streamgraph",
                                                "streams",
                                                "submit",
                                                "submittedchanges",
                                                "timelapse",
                                                "timelapseview",
                                                "tlv",
                                                "users",
                                                "workspaces",
                                                "clients",
                                                "shutdown",
                                                "version",
                                                "help"};

const std::vector<std::string> kCharsets = {"none",        "utf8",          "iso8859-1",
                                            "utf16-nobom", "shiftjis",      "eucjp",
                                            "winansi",     "winoem",        "macosroman",
                                            "iso8859-15",  "iso8859-5",     "koi8-r",
                                            "cp1251",      "utf16le",       "utf16be",
                                            "utf16le-bom", "utf16be-bom",   "utf16",
                                            "utf8-bom",    "utf32-nobom",   "utf32le",
                                            "utf32be",     "utf32le-bom",   "utf32be-bom",
                                            "utf32",       "utf8unchecked", "utf8unchecked-bom",
                                            "cp949",       "cp936",         "cp950",
                                            "cp850",       "cp858",         "cp1253",
                                            "cp737",       "iso8859-7",     "cp1250",
                                            "cp852",       "iso8859-2",     "auto"};

struct Case {
    std::vector<std::string> words;  // from "q7vc" to the word being completed
    std::vector<std::string> offered;
    // The command line as typed, when bash split a word (at ":"); such a
    // case needs bash-completion to join the parts again.
    std::string line = {};
};

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(dir_.writeFile("work/a.txt", "a"));
        ASSERT_TRUE(dir_.writeFile("work/another file.c", "b"));
        ASSERT_TRUE(dir_.writeFile("work/notes.txt", "c"));
        ASSERT_TRUE(dir_.makeDir("work/sub"));
    }

    std::vector<std::string> complete(const Case& c, bool withBashCompletion) {
        std::vector<std::string> argv = {"bash",      "--norc", "--noprofile",     "-c",
                                         kBashDriver, "bash",   kDocsDir + "/q7vc"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        ProcessOptions options;
        options.workingDirectory = dir_.filePath("work");
        options.env = {
            std::string("Q7_LOAD_BASH_COMPLETION=") + (withBashCompletion ? kBashCompletion : ""),
            "Q7_COMP_LINE=" + c.line};
        const ProcessResult result = runProcess(argv, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return sortedLines(result.out);
    }

    TempDir dir_;
};

TEST_F(CompletionTest, BashOffersWhatTheFrontEndAccepts) {
    const std::vector<std::string> files = {"a.txt", "another file.c", "notes.txt", "sub"};
    const Case cases[] = {
        {{"q7vc", ""}, kCommandWords},
        {{"q7vc", "-p", "h", "-u", "bob", "sub"}, {"submit", "submittedchanges"}},
        {{"q7vc", "help", "time"}, {"timelapse", "timelapseview"}},
        {{"q7vc", "resolve", "-"}, {"-c", "-f"}},
        {{"q7vc", "-C", ""}, kCharsets},
        {{"q7vc", "diff", ""}, files},
        // Global flags: all of them first, then those that still count.
        {{"q7vc", "-"}, {"-C", "-Q", "-V", "-c", "-h", "-p", "-u"}},
        {{"q7vc", "-p", "h", "-"}, {"-C", "-Q", "-c", "-p", "-u"}},
        {{"q7vc", "-Q", "utf16"},
         {"utf16", "utf16-nobom", "utf16be", "utf16be-bom", "utf16le", "utf16le-bom"}},
        {{"q7vc", "-u", "bob", "-Cutf8", "-Q", "cp12"}, {"cp1250", "cp1251", "cp1253"}},
        // A value attached to its flag, and several letters in one word.
        {{"q7vc", "-pserver", "-u", "bob", "tl"}, {"tlv"}},
        // Values nobody can know, and words after help and version.
        {{"q7vc", "-p", ""}, {}},
        {{"q7vc", "-V", ""}, {}},
        {{"q7vc", "-h", "-p", "x", ""}, {}},
        {{"q7vc", "help", "change", ""}, {}},
        // An unknown flag letter makes the word the command word.
        {{"q7vc", "-x", "sub"}, {}},
        // Command words are read lower-cased; options, then trailing words.
        {{"q7vc", "CHANGE", ""}, {}},
        {{"q7vc", "submit", "-"}, {"-c"}},
        {{"q7vc", "submit", "-c", ""}, {}},
        {{"q7vc", "workspaces", "-"}, {}},
        {{"q7vc", "TimeLapse", "-"}, {"-l"}},
        {{"q7vc", "timelapse", "-l", "120", "n"}, {"notes.txt"}},
        {{"q7vc", "resolve", "-f", "-c", "12", "a"}, {"a.txt", "another file.c"}},
        {{"q7vc", "tlv", "a.txt", "-"}, {}},
        {{"q7vc", "streamgraph", "s"}, {"sub"}},
        // A server address with a port: bash splits the word at ":".
        {{"q7vc", "-p", "host", ":", "1666", "-u", "bob", "sub"},
         {"submit", "submittedchanges"},
         "q7vc -p host:1666 -u bob sub"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& w : c.words) {
            label += "[" + w + "]";
        }
        SCOPED_TRACE(label);
        if (c.line.empty()) {
            EXPECT_EQ(complete(c, false), sorted(c.offered)) << "alone";
        }
        EXPECT_EQ(complete(c, true), sorted(c.offered)) << "with bash-completion";
    }
}

TEST_F(CompletionTest, ZshChecksAndLoadsTheFunction) {
    const ProcessResult check = runProcess({"zsh", "-n", kDocsDir + "/_q7vc"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.err, "");

    // compinit finds the function on fpath and binds it to q7vc; autoloading
    // it defines the function without errors.
    const std::string script =
        "fpath=(\"$1\" $fpath)\n"
        "autoload -Uz compinit\n"
        "compinit -u -d \"$2\"\n"
        "print -r -- \"$_comps[q7vc]\"\n"
        "autoload +X _q7vc && whence -w _q7vc\n";
    const ProcessResult load =
        runProcess({"zsh", "-f", "-c", script, "zsh", kDocsDir, dir_.filePath("zcompdump")});
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(load.err, "");
    EXPECT_EQ(load.out, "_q7vc\n_q7vc: function\n");
}

}  // namespace
}  // namespace q7vc
