// Runs the real q7vc program and compares what it prints and its exit code.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "frontend/help_text.h"
#include "frontend/option_parser.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using testsupport::ProcessOptions;
using testsupport::runProcess;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The settings connection of an in-process parse: a server address nobody
// answers, no workspace setting, and a registry of the test's own.
struct NoServerWorld {
    TempDir dir;
    ScopedEnv port{"Q7PORT", "127.0.0.1:1"};
    ScopedEnv client{"Q7CLIENT", nullptr};
    ScopedEnv user{"Q7USER", "tester"};
    ScopedEnv registry{"KESTOVA_REGISTRY_ROOT", dir.path().c_str()};
};

const std::string kProgram = std::string(Q7VC_BIN_DIR) + "/q7vc";

std::string unknown(const std::string& word) {
    return "Unknown command or option flag passed.\nq7vc help for usage.\nInvalid command: " + word;
}

// The exact help texts are checked in-process by the help tests; here the
// program must print the same.
std::string printed(void (*print)(std::ostream&)) {
    std::ostringstream out;
    print(out);
    return out.str();
}

struct RunCase {
    std::vector<std::string> words;
    std::string out;  // "*list" stands for the command list
};

TEST(ProgramExitTest, TextsAndExitCodes) {
    TempDir dir;  // nothing in it for "-?" to match
    ASSERT_TRUE(dir.ok());
    const std::string kShortHelp = printed(printShortHelp);
    const std::string changeUsage =
        "\nchange command options and syntax:\nq7vc [options] change [ spec, ... ]\n";
    const RunCase cases[] = {
        {{}, "No arguments were passed to q7vc...\n"},
        {{"-h"}, kShortHelp},
        {{"-?"}, kShortHelp},
        {{"-V", "-h"}, kShortHelp},
        {{"-h", "-V", "change"}, kShortHelp},
        {{"frob"}, unknown("frob")},
        {{"Message"}, unknown("message")},
        {{"FROB", "x"}, unknown("frob")},
        {{"\xc3\x84"
          "BC"},
         unknown("\xc3\x84"
                 "bc")},
        {{"help"}, "*list"},
        {{"HELP"}, "*list"},
        {{"help", "change"}, changeUsage},
        {{"help", "change", "extra"}, changeUsage},
        {{"help", "CHANGE"}, "Invalid help command request...\n"},
        {{"help", "message"}, "Invalid help command request...\n"},
        {{"version"}, "Required charset is missing...\n"},
    };
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.timeoutMs = 60000;
    for (const RunCase& c : cases) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        std::string label;
        for (const std::string& w : c.words) {
            label += "[" + w + "]";
        }
        SCOPED_TRACE(label);
        const auto result = runProcess(argv, options);
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.out == "*list" ? printed(printCommandList) : c.out);
    }
}

// A file named "-a" turns the word "-?" into "-a" before parsing.
TEST(ProgramExitTest, HelpFlagIsAWildcardWord) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.writeFile("-a", ""));
    ProcessOptions options;
    options.workingDirectory = dir.path();
    const auto result = runProcess({kProgram, "-?"}, options);
    EXPECT_EQ(result.out, unknown("-a"));
    EXPECT_EQ(result.exitCode, 255);
}

// Checks of the command's values, run in-process on the parser.
struct CheckCase {
    std::vector<std::string> words;
    bool accepted;
    std::string out;
};

TEST(OptionParserTest, ValueChecks) {
    NoServerWorld world;
    const CheckCase cases[] = {
        // The library always names a server and a user; without a server to
        // derive it from, the workspace stays unknown.
        {{"change", "12"}, true, ""},
        {{"CHANGE", "12"}, true, ""},
        {{"submit"}, false, "Required workspace is missing...\n"},
        {{"version"}, false, "Required charset is missing...\n"},
        {{"-V"}, true, ""},
        {{"-V", "ignored", "words"}, true, ""},
    };
    for (const CheckCase& c : cases) {
        std::vector<std::string> words{"q7vc"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        std::ostringstream out;
        OptionParser parser(out);
        SCOPED_TRACE(words.at(1));
        EXPECT_EQ(parser.parse(static_cast<int>(words.size()), argv.data()), c.accepted);
        EXPECT_EQ(out.str(), c.out);
        if (c.accepted && c.words[0] == "-V") {
            EXPECT_EQ(parser.commandWord(), "version");
            ASSERT_TRUE(parser.command());
            EXPECT_EQ(parser.command()->name(), "version");
        }
    }
}

TEST(OptionParserTest, TrailingWords) {
    NoServerWorld world;
    std::ostringstream out;
    OptionParser parser(out);
    char name[] = "q7vc", word[] = "change";
    char* argv[] = {name, word, nullptr};
    parser.parse(2, argv);  // sets up the "change" command
    ASSERT_TRUE(parser.command());
    CommandMessage& cmd = *parser.command();

    std::string a = "-u", b = "bob";
    char* rest[] = {a.data(), b.data()};
    int count = 2;
    char** words = rest;
    EXPECT_TRUE(parser.takeTrailingArguments(count, words));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cmd.argumentValue("spec", kGeneralValue).toStringList(), (QStringList{"-u", "bob"}));

    // A command with neither "spec" nor "file(s)" takes no trailing words.
    OptionParser listParser(out);
    char list[] = "workspaces";
    char* argv2[] = {name, list, nullptr};
    listParser.parse(2, argv2);
    out.str("");
    count = 1;
    words = rest;
    EXPECT_FALSE(listParser.takeTrailingArguments(count, words));
    EXPECT_EQ(out.str(), "Unexpected argument at the end of the command line...\n");
}

}  // namespace
}  // namespace q7vc
