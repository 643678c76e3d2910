// The console user interface with real programs: prompts on a terminal
// (client/testing/pty_run.py), and the editor, diff, merge and pager as
// shell scripts that log the words they were given, GNU diff, cmp and iconv
// as oracles. Each case runs client_user_probe in an environment holding only
// what the case sets, with the settings' other sources on a scratch folder.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::ProcessResult;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

const std::string kProbe = std::string(Q7VC_BIN_DIR) + "/client_user_probe";
const std::string kPtyRun = std::string(Q7VC_SOURCE_DIR) + "/client/testing/pty_run.py";

// A name no shell would take as one word, and one that reads as an option.
const std::string kNasty = "a b'c\";d$(touch PWNED)`touch PWNED2`.txt";
const std::string kDash = "-n.txt";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A scratch world: a folder with a blank in its name holding the fake
// programs, the files and the logs; the probe runs there with an
// environment of only PATH, HOME, the registry stand-in's root, the
// sanitizers' settings and the case's own variables.
class World {
public:
    World() {
        dir_.makeDir("bin dir");
        dir_.makeDir("home");
        dir_.makeDir("work");
    }

    std::string Path(const std::string& name) const { return dir_.filePath(name); }
    std::string Work(const std::string& name) const { return dir_.filePath("work/" + name); }
    void WriteWork(const std::string& name, const std::string& content) const {
        dir_.writeFile("work/" + name, content);
    }

    // A program in "bin dir" that writes its name and then each word on a
    // line of its own to log/<name>, then its input (when it gets any from
    // a pipe) or the first file named (for a pager given a file).
    std::string FakeProgram(const std::string& name) const {
        dir_.makeDir("log");
        const std::string log = Path("log/" + name);
        const std::string script =
            "#!/bin/sh\n"
            "{ echo \"" +
            name + "\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + log +
            "'\n"
            "if [ ! -t 0 ]; then cat >> '" +
            log +
            ".in'; fi\n"
            "exit 0\n";
        dir_.writeFile("bin dir/" + name, script);
        const std::string path = Path("bin dir/" + name);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Log(const std::string& name) const { return ReadFile(Path("log/" + name)); }
    std::string LogInput(const std::string& name) const {
        return ReadFile(Path("log/" + name + ".in"));
    }
    bool Logged(const std::string& name) const { return Exists(Path("log/" + name)); }

    ProcessResult Probe(const std::vector<std::string>& words,
                        const std::vector<std::string>& env = {},
                        const std::string& input = "") const {
        std::vector<std::string> argv = Environment(env);
        argv.push_back(kProbe);
        argv.insert(argv.end(), words.begin(), words.end());
        ProcessOptions options;
        options.workingDirectory = Path("work");
        options.stdinText = input;
        return runProcess(argv, options);
    }

    // The probe on a terminal; see pty_run.py for the options.
    ProcessResult OnTerminal(const std::vector<std::string>& ptyOptions,
                             const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {"python3", kPtyRun};
        argv.insert(argv.end(), ptyOptions.begin(), ptyOptions.end());
        argv.push_back("--");
        std::vector<std::string> env = Environment({});
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(kProbe);
        argv.insert(argv.end(), words.begin(), words.end());
        ProcessOptions options;
        options.workingDirectory = Path("work");
        return runProcess(argv, options);
    }

private:
    std::vector<std::string> Environment(const std::vector<std::string>& env) const {
        std::vector<std::string> argv = {
            "/usr/bin/env", "-i", "PATH=" + Path("bin dir") + ":/usr/bin:/bin",
            "HOME=" + Path("home"), "KESTOVA_REGISTRY_ROOT=" + Path("registry")};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                argv.push_back(std::string(name) + "=" + value);
            }
        }
        argv.insert(argv.end(), env.begin(), env.end());
        return argv;
    }

    TempDir dir_;
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// ---- prompts on a terminal

TEST(ClientUserTerminal, NoEchoPromptTurnsEchoOffAndBack) {
    World world;
    ProcessResult r = world.OnTerminal(
        {"--prompt", "Answer: ", "--wait-echo-off", "--wait-read", "--send", "s3cr3t\\n"},
        {"prompt", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("echo_off_seen=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("echo_after=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answer 6"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << "the secret was shown: " << r.out;
}

TEST(ClientUserTerminal, InterruptDuringNoEchoPromptRestoresEcho) {
    World world;
    ProcessResult r = world.OnTerminal(
        {"--prompt", "Answer: ", "--wait-echo-off", "--wait-read", "--send", "\\x03"},
        {"prompt", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("exit=255\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("echo_off_seen=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("echo_after=1\n"), std::string::npos) << r.out;
}

TEST(ClientUserTerminal, AnswersAndEndOfInput) {
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"yes\\r\\n", "answer=yes\r\n"},
        {"\\n", "answer=\r\n"},
        {"\\x04", "error: EOF reading terminal.\r\n"},
    };
    World world;
    for (const Case& c : cases) {
        ProcessResult r = world.OnTerminal(
            {"--prompt", "Answer: ", "--wait-read", "--send", c.typed}, {"prompt", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.typed << ": " << r.out;
    }
}

TEST(ClientUserTerminal, LoginPromptOnlyWithThreeTerminalsAllowedAndNotQuiet) {
    World world;
    struct Case {
        bool terminal;
        const char* allowed;
        const char* quiet;
        const char* expected;
    } cases[] = {
        {true, "1", "0", "\n1\r\n"},
        {true, "0", "0", "\n0\r\n"},
        {true, "1", "1", "\n0\r\n"},
        {false, "1", "0", "0\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = c.terminal ? world.OnTerminal({}, {"canprompt", c.allowed, c.quiet})
                                     : world.Probe({"canprompt", c.allowed, c.quiet});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos)
            << c.terminal << c.allowed << c.quiet << ": " << r.out;
    }
}

// ---- standard streams

TEST(ClientUserStreams, ErrorTextFollowsEarlierOutputOnOnePipe) {
    World world;
    ProcessResult r = runProcess({"/bin/sh", "-c", "\"$0\" order 2>&1", kProbe});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "out1\nerr1\n... out2\n");
}

TEST(ClientUserStreams, PauseShowsTheErrorThenAsks) {
    World world;
    ProcessResult r = world.Probe({"pause"}, {}, "\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "stop\n");
    EXPECT_EQ(r.out, "Hit return to continue...");
}

TEST(ClientUserStreams, InputDataReadsEverything) {
    World world;
    std::string input(300000, 'x');
    input += "\r\nend";
    ProcessResult r = world.Probe({"input"}, {}, input);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "input " + std::to_string(input.size()) + "\n" + input);
}

// ---- the editor

TEST(ClientUserEditor, ProgramChoice) {
    struct Case {
        std::vector<std::string> env;
        const char* program;
    } cases[] = {
        {{"Q7EDITOR=q7ed -x", "EDITOR=ed2", "SHELL=/bin/sh"}, "q7ed"},
        {{"EDITOR=ed2", "SHELL=/bin/sh"}, "ed2"},
        {{"SHELL=/bin/sh"}, "vi"},
        {{}, "notepad"},
    };
    for (const Case& c : cases) {
        World world;
        for (const char* name : {"q7ed", "ed2", "vi", "notepad"}) {
            world.FakeProgram(name);
        }
        world.WriteWork(kNasty, "text\n");
        ProcessResult r = world.Probe({"edit", "1", kNasty}, c.env);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        std::string expected = std::string(c.program) + "\n";
        if (std::string(c.program) == "q7ed") {
            expected += "-x\n";
        }
        EXPECT_EQ(world.Log(c.program), expected + kNasty + "\n");
        EXPECT_FALSE(Exists(world.Work("PWNED")) || Exists(world.Work("PWNED2")));
    }
}

TEST(ClientUserEditor, KeepsOnlyFilesMarkedForDeletion) {
    World world;
    world.FakeProgram("ed");
    world.WriteWork(kDash, "text\n");
    // Not marked: edited in place, nothing kept.
    ProcessResult r = world.Probe({"edit", "12", kDash}, {"Q7EDITOR=ed"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(world.Log("ed"), "ed\n./" + kDash + "\n");
    // Marked: the file survives its object, as the kept file.
    r = world.Probe({"edit", "1", kDash, "delete"}, {"Q7EDITOR=ed"});
    EXPECT_EQ(r.out, "kept " + kDash + "\n");
    EXPECT_TRUE(Exists(world.Work(kDash)));
    // The editor does not start: the mark stays and the file goes.
    r = world.Probe({"edit", "1", kDash, "delete"}, {"Q7EDITOR=no-such-editor"});
    EXPECT_NE(r.out.find("error: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists(world.Work(kDash)));
}

TEST(ClientUserEditor, OnlyTextKinds) {
    World world;
    world.FakeProgram("ed");
    world.WriteWork("b.bin", "x");
    ProcessResult r = world.Probe({"edit", "2", "b.bin"}, {"Q7EDITOR=ed"});
    EXPECT_EQ(r.out, "error: b.bin - can't edit this type of file!\n");
    EXPECT_FALSE(world.Logged("ed"));
}

// ---- diff

TEST(ClientUserDiff, BinaryFilesAreComparedNotDiffed) {
    World world;
    world.FakeProgram("fdiff");
    struct Case {
        std::string first;
        std::string second;
    } cases[] = {{std::string("same\0x", 6), std::string("same\0x", 6)},
                 {std::string("one\0x", 5), std::string("two\0x", 5)},
                 {"", "a"}};
    for (const Case& c : cases) {
        world.WriteWork("b1", c.first);
        world.WriteWork("b2", c.second);
        const bool differ =
            runProcess({"cmp", "-s", world.Work("b1"), world.Work("b2")}).exitCode == 1;
        ProcessResult r = world.Probe({"diff", "2", "b1", "2", "b2", "", "1"}, {"Q7DIFF=fdiff"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, differ ? "(... files differ ...)\n" : "");
        // Into an output file instead.
        r = world.Probe({"diff", "2", "b1", "2", "b2", "", "0", "out", "result"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(world.Work("result")), differ ? "(... files differ ...)\n" : "");
    }
    EXPECT_FALSE(world.Logged("fdiff"));
}

TEST(ClientUserDiff, ConfiguredProgramsGetOneWordPerName) {
    World world;
    const std::string fdiff = world.FakeProgram("fdiff");
    world.FakeProgram("fudiff");
    world.FakeProgram("fpager");
    world.WriteWork(kNasty, "a\n");
    world.WriteWork(kDash, "b\n");

    // The configured text splits before its options; the flags are one word.
    ProcessResult r = world.Probe({"diff", "1", kNasty, "1", kDash, "u 3", "0"},
                                  {"Q7DIFF=" + fdiff + " --strip-trailing-cr"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(world.Log("fdiff"),
              Lines({"fdiff", "--strip-trailing-cr", "-u 3", kNasty, "./" + kDash}));

    // DIFF when Q7DIFF is unset; no flags, no word for them; piped into the
    // pager.
    r = world.Probe({"diff", "1", kNasty, "1", kDash, "", "1"}, {"DIFF=fdiff", "PAGER=fpager"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(world.Log("fdiff"), Lines({"fdiff", kNasty, "./" + kDash}));
    EXPECT_EQ(world.Log("fpager"), "fpager\n");
    EXPECT_EQ(world.LogInput("fpager"), "");  // the fake diff writes nothing

    // Unicode text: the Unicode program with the character set's name.
    r = world.Probe({"diff", "12", kNasty, "12", kDash, "c", "0", "charset", "iso8859-1"},
                    {"Q7DIFF=fdiff", "Q7DIFFUNICODE=fudiff"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(world.Log("fudiff"), Lines({"fudiff", "-c", "iso8859-1", kNasty, "./" + kDash}));
    EXPECT_FALSE(Exists(world.Work("PWNED")) || Exists(world.Work("PWNED2")));
}

TEST(ClientUserDiff, GnuDiffAsTheProgramAndThroughThePager) {
    World world;
    world.FakeProgram("fpager");
    world.WriteWork("x1", "one\ntwo\nthree\n");
    world.WriteWork("x2", "one\n2\nthree\nfour\n");
    ProcessOptions inWork;
    inWork.workingDirectory = world.Path("work");
    const std::string expected = runProcess({"diff", "-u", "x1", "x2"}, inWork).out;
    ASSERT_FALSE(expected.empty());
    ProcessResult r = world.Probe({"diff", "1", "x1", "1", "x2", "u", "0"}, {"Q7DIFF=diff"});
    EXPECT_EQ(r.out, expected);
    r = world.Probe({"diff", "1", "x1", "1", "x2", "u", "1"}, {"Q7DIFF=diff", "Q7PAGER=fpager"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(world.LogInput("fpager"), expected);
}

TEST(ClientUserDiff, BuiltInDiffWhenNothingIsConfigured) {
    World world;
    world.FakeProgram("fpager");
    world.WriteWork("x1", "one\ntwo\nthree\n");
    world.WriteWork("x2", "one\n2\nthree\nfour\n");
    ProcessOptions inWork;
    inWork.workingDirectory = world.Path("work");
    const std::string expected = runProcess({"diff", "x1", "x2"}, inWork).out;
    ASSERT_FALSE(expected.empty());

    ProcessResult r = world.Probe({"diff", "1", "x1", "1", "x2", "", "0"});
    EXPECT_EQ(r.out, expected);
    // Paged: the pager is given a temporary file holding the result, which
    // is gone afterwards.
    r = world.Probe({"diff", "1", "x1", "1", "x2", "", "1"}, {"Q7PAGER=fpager"});
    EXPECT_EQ(r.out, "");
    const std::string log = world.Log("fpager");
    const std::string temp = log.substr(log.find('\n') + 1, log.size() - log.find('\n') - 2);
    EXPECT_EQ(log.substr(0, 7), "fpager\n");
    EXPECT_FALSE(Exists(temp)) << temp;
    // The pager copies nothing from a file argument, so check the text by
    // giving the pager as cat into a log.
    const std::string catPager = world.Path("bin dir/catpager");
    std::ofstream(catPager) << "#!/bin/sh\ncat \"$1\" > '" << world.Path("paged") << "'\n";
    chmod(catPager.c_str(), 0755);
    r = world.Probe({"diff", "1", "x1", "1", "x2", "", "1"}, {"PAGER=catpager"});
    EXPECT_EQ(ReadFile(world.Path("paged")), expected);
}

TEST(ClientUserDiff, BuiltInDiffConvertsUnicodeText) {
    // The files' text in their set, diffed as UTF-8, the result in the
    // output set: iconv and GNU diff are the oracle.
    struct Case {
        const char* charset;  // the files' set, ours and iconv's name
        const char* iconvFrom;
        const char* outputCharset;
        const char* iconvTo;
        bool paged;
    } cases[] = {
        {"iso8859-1", "ISO-8859-1", "utf8", "UTF-8", false},
        {"iso8859-1", "ISO-8859-1", "macosroman", "MACINTOSH", false},
        {"shiftjis", "SHIFT_JIS", "utf8", "UTF-8", true},
    };
    World world;
    const std::string catPager = world.Path("bin dir/catpager");
    std::ofstream(catPager) << "#!/bin/sh\ncat \"$1\" > '" << world.Path("paged") << "'\n";
    chmod(catPager.c_str(), 0755);
    ProcessOptions inWork;
    inWork.workingDirectory = world.Path("work");
    // UTF-8 originals, turned into each case's set.
    world.WriteWork("u1", "caf\xc3\xa9\nna\xc3\xafve\n\xe6\x97\xa5\n");
    world.WriteWork("u2", "caf\xc3\xa9\nna\xc3\xafvet\xc3\xa9\n\xe6\x97\xa5\xe6\x9c\xac\n");
    for (const Case& c : cases) {
        const std::string from = c.iconvFrom;
        const std::string to = c.iconvTo;
        // Only what both sets hold: the Latin lines or the Japanese ones.
        const std::string keep = from == "SHIFT_JIS" ? "3" : "1,2";
        const std::string script = "for f in u1 u2; do sed -n '" + keep + "p' $f > k$f && " +
                                   "iconv -f UTF-8 -t " + from + " k$f > s$f || exit 1; done; " +
                                   "diff ku1 ku2 | iconv -f UTF-8 -t " + to;
        ProcessResult oracle = runProcess({"/bin/sh", "-c", script}, inWork);
        ASSERT_FALSE(oracle.out.empty()) << c.charset << oracle.err;
        std::vector<std::string> words = {"diff",
                                          "12",
                                          "su1",
                                          "12",
                                          "su2",
                                          "",
                                          c.paged ? "1" : "0",
                                          "charset",
                                          c.charset,
                                          "output-charset",
                                          c.outputCharset};
        ProcessResult r = world.Probe(words, {"PAGER=catpager"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(c.paged ? ReadFile(world.Path("paged")) : r.out, oracle.out) << c.charset;
    }
}

// ---- merge

TEST(ClientUserMerge, ProgramsAndWords) {
    World world;
    world.FakeProgram("fmerge");
    world.FakeProgram("fumerge");
    for (const std::string& name : {std::string("base"), std::string("theirs"), kNasty, kDash}) {
        world.WriteWork(name, "x\n");
    }
    const std::vector<std::string> files = {"merge", "base", "theirs", kNasty, kDash};

    ProcessResult r = world.Probe(files, {"MERGE=fmerge"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(world.Log("fmerge"), Lines({"fmerge", "base", "theirs", kNasty, "./" + kDash}));

    std::vector<std::string> unicode = files;
    unicode.insert(unicode.end(), {"12", "shiftjis"});
    r = world.Probe(unicode, {"Q7MERGE=fmerge", "Q7MERGEUNICODE=fumerge"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(world.Log("fumerge"),
              Lines({"fumerge", "shiftjis", "base", "theirs", kNasty, "./" + kDash}));

    r = world.Probe(files);
    EXPECT_EQ(r.out, "error: No merge program specified with $Q7MERGE or $MERGE.\n");
    EXPECT_FALSE(Exists(world.Work("PWNED")) || Exists(world.Work("PWNED2")));
}

}  // namespace
