// An interactive three-way merge end to end: the stand-in server streams a
// conflict to a real program on a pseudo-terminal (client/testing/
// pty_run.py), which answers at the console prompt as a person would; the
// editor and merge program are small scripts, the diff is the built-in one.
// Ctrl-C at the prompt ends the run with 255 and leaves neither a
// temporary file nor a changed workspace file.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/testing/standin_connection.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::StandinConnection;
using q7vc::testsupport::DirEntries;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::runProcess;

const std::string kProbe = std::string(Q7VC_BIN_DIR) + "/client_merge_probe";
const std::string kPtyRun = std::string(Q7VC_SOURCE_DIR) + "/client/testing/pty_run.py";

const char kYours[] = "a\nb\nY\nc\nd\n";
const char kScript[] =
    "on user-merge\n"
    "protocol server2=49\n"
    "client-OpenMerge3 path=f.txt handle=m type=4097 baseName=base theirName=theirs "
    "yourName=yours\n"
    "client-WriteMerge handle=m bits=15 data=a%0a\n"
    "client-WriteMerge handle=m bits=17 data=b%0a\n"
    "client-WriteMerge handle=m bits=26 data=b%0aT%0a\n"
    "client-WriteMerge handle=m bits=28 data=b%0aY%0a\n"
    "client-WriteMerge handle=m bits=15 data=c%0ad%0a\n"
    "client-CloseMerge handle=m mergeConfirm=dm-Done mergeDecline=dm-Declined\n"
    "release\n";
const char kPrompt[] = "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) ";

void WriteScript(const std::string& path, const std::string& body) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(("#!/bin/sh\n" + body).c_str(), file);
    std::fclose(file);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

struct TerminalCase {
    const char* name;
    std::vector<std::string> steps;  // pty_run.py options
    std::string exit;                // its "exit=" line
    std::string yours;               // your file afterwards
    std::string reply;               // part of the answer; "" for none
    std::vector<std::string> shown;  // parts of what the terminal showed
};

std::vector<TerminalCase> TerminalCases() {
    const std::string prompt = kPrompt;
    return {
        // The merge program takes theirs; the default follows, and taking
        // it over your changes is confirmed.
        {"MergeProgramThenDefault",
         {"--expect", prompt + "e: ", "--type", "m\\n", "--expect", prompt + "at: ", "--type",
          "\\n", "--expect", "confirm accept (y/n)? ", "--type", "y\\n"},
         "exit=0",
         "a\nb\nT\nc\nd\n",
         " mergeHow=theirs",
         {"merge args 4", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting"}},
        // The built-in diff, then an edit that removes the markers.
        {"DiffThenEdit",
         {"--expect", prompt + "e: ", "--type", "d\\n", "--expect", prompt + "e: ", "--type",
          "e\\n", "--expect", prompt + "ae: ", "--type", "ae\\n"},
         "exit=0",
         "a\nb\nb\nT\nb\nY\nc\nd\n",
         " mergeHow=edit",
         {"> >>>> ORIGINAL base", "> ==== THEIRS theirs"}},
        {"SkipDeclines",
         {"--expect", prompt + "e: ", "--type", "s\\n"},
         "exit=0",
         kYours,
         "recv dm-Declined",
         {}},
        {"InterruptAtThePrompt",
         {"--expect", prompt + "e: ", "--type", "\\x03"},
         "exit=255",
         kYours,
         "",
         {}},
    };
}

class MergeOnATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(MergeOnATerminal, Dialogue) {
    const TerminalCase& c = GetParam();
    StandinConnection world(kScript, {{"Q7PAGER", nullptr}, {"PAGER", nullptr}});
    ASSERT_TRUE(world.Started()) << world.Output();
    const std::string dir = world.Dir();
    {
        FILE* file = std::fopen((dir + "/f.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(kYours, file);
        std::fclose(file);
    }
    WriteScript(dir + "/merge.sh", "echo \"merge args $#\"\ncp \"$2\" \"$4\"\n");
    WriteScript(dir + "/editor.sh", "sed -i '/^[<>=]/d' \"$1\"\n");

    std::vector<std::string> argv = {"python3", kPtyRun};
    argv.insert(argv.end(), c.steps.begin(), c.steps.end());
    argv.insert(argv.end(), {"--", "/usr/bin/env", "Q7MERGE=" + dir + "/merge.sh",
                             "Q7EDITOR=" + dir + "/editor.sh", kProbe});
    q7vc::testsupport::ProcessOptions options;
    options.workingDirectory = dir;
    const q7vc::testsupport::ProcessResult run = runProcess(argv, options);
    const std::string shown = run.out;
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.exit) << shown;
    for (const std::string& part : c.shown) {
        EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }

    const std::vector<std::string> lines = world.Finish();
    const std::vector<std::string> replies = LinesStartingWith(lines, "recv dm-");
    if (c.reply.empty()) {
        EXPECT_TRUE(replies.empty()) << ::testing::PrintToString(replies);
    } else {
        ASSERT_EQ(replies.size(), 1u) << shown;
        EXPECT_NE(replies[0].find(c.reply), std::string::npos) << replies[0];
    }
    EXPECT_EQ(ReadFile(dir + "/f.txt"), c.yours);
    for (const std::string& name : DirEntries(dir)) {
        EXPECT_FALSE(name.size() > 4 && name[0] == 't' && name.substr(name.size() - 4) == ".tmp")
            << "temporary file left: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeOnATerminal, ::testing::ValuesIn(TerminalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
