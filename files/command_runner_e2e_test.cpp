// The command runner against real children (q7_test_child): words arrive
// unchanged, exit codes, output and input together, the child's signal
// state while this process ignores interrupts, pipelines, detached starts.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "files/command_line.h"
#include "files/command_runner.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;
using Words = std::vector<std::string>;

StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

std::string Message(const ErrorInfo& e) {
    StrBuf text;
    e.Format(text, 0);
    return Text(text);
}

CommandLine Child(const Words& arguments) {
    CommandLine line;
    line.AddWord(std::string(TEST_CHILD));
    for (const std::string& a : arguments) {
        line.AddWord(a);
    }
    return line;
}

// Output and exit code of RunWithIO.
struct RunResult {
    int code;
    std::string output;
    std::string error;
};

RunResult RunWithIO(const CommandLine& command, const std::string& input = "", int64_t max = -1) {
    CommandRunner runner;
    StrBuf output;
    ErrorInfo e;
    const int code = runner.RunWithIO(command, View(input), &output, &e, max);
    return {code, Text(output), Message(e)};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a file a detached child writes. Only guards against a hang.
bool AwaitFile(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// For one test: SIGINT ignored through the interrupt registry (as around an
// editor) and SIGINT and SIGTERM blocked in this thread.
class InterruptsHeldOff {
public:
    InterruptsHeldOff() {
        InterruptRegistry::Instance().IgnoreInterrupts();
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeldOff() {
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        InterruptRegistry::Instance().InstallHandler();
    }

private:
    sigset_t before_;
};

TEST(CommandRunnerTest, WordsArriveUnchanged) {
    const Words words = {"with blank",
                         "quote\"inside",
                         "'single'",
                         "$HOME",
                         "; rm -rf x",
                         "a|b > c",
                         "*",
                         "`id`",
                         "\\",
                         "back\\slash\\",
                         "",
                         "tab\there",
                         "new\nline",
                         "-c",
                         "\xc3\xbc\xe2\x82\xac",
                         "\"quoted\""};
    Words arguments = {"args"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const RunResult run = RunWithIO(Child(arguments));
    ASSERT_EQ(run.code, 0) << run.error;
    Words received;
    size_t at = 0;
    for (size_t end; (end = run.output.find('\0', at)) != std::string::npos; at = end + 1) {
        received.push_back(run.output.substr(at, end - at));
    }
    EXPECT_EQ(at, run.output.size());
    EXPECT_EQ(received, words);
}

TEST(CommandRunnerTest, ExitCodesIncludingSignals) {
    struct Case {
        Words arguments;
        int code;
    };
    const Case cases[] = {
        {{"exit", "0"}, 0},          {{"exit", "3"}, 3},        {{"exit", "255"}, 255},
        {{"raise", "15"}, 128 + 15}, {{"raise", "9"}, 128 + 9}, {{"unknown-mode"}, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        CommandRunner runner;
        ErrorInfo e;
        EXPECT_EQ(runner.RunAndWait(Child(c.arguments), &e), c.code);
        EXPECT_FALSE(e.Failed());
        EXPECT_EQ(runner.WaitForExit(), 0);  // forgotten after the wait
    }
}

TEST(CommandRunnerTest, RunWithIOOutputRules) {
    struct Case {
        Words arguments;
        std::string input;
        int code;
        std::string output;
    };
    const Case cases[] = {
        {{"exit", "1"}, "", 1, "no error message"},
        {{"exit", "0"}, "", 0, ""},
        {{"echo"}, "ok\n", 0, "ok"},
        {{"echo"}, "two\r\n\n", 0, "two\r\n"},  // one line end removed
        {{"echo-err"}, "to stderr\r\n", 0, "to stderr"},
        {{"close-in", "4"}, "", 4, "closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const RunResult run = RunWithIO(Child(c.arguments), c.input);
        EXPECT_EQ(run.code, c.code) << run.error;
        EXPECT_EQ(run.output, c.output);
    }
}

// With this process's standard input and output closed, new pipe ends would
// land on descriptors 0 and 1, where our own "standard output" would then
// feed the child's input.
TEST(CommandRunnerTest, PipeEndsStayAboveTheStandardStreams) {
    std::fflush(stdout);
    const int savedIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
    const int savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(savedIn, 0);
    ASSERT_GE(savedOut, 0);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    CommandRunner runner;
    ErrorInfo e;
    int descriptors[2];
    runner.StartPiped(Child({"echo"}), CommandRunner::StartHidden, descriptors, &e);
    const RunResult run = RunWithIO(Child({"echo"}), "through\n");
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    close(savedIn);
    close(savedOut);
    EXPECT_GT(descriptors[0], 2);
    EXPECT_GT(descriptors[1], 2);
    close(descriptors[0]);
    close(descriptors[1]);
    EXPECT_EQ(runner.WaitForExit(), 0);
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.output, "through");
}

// The child writes more than a pipe holds before it reads anything: writing
// all input first would stall both sides.
TEST(CommandRunnerTest, RunWithIOWritesAndReadsTogether) {
    const size_t flood = 1 << 20;
    std::string input;
    for (int i = 0; input.size() < (3u << 20); ++i) {
        input += std::to_string(i) + "\n";
    }
    input += "end";
    const RunResult run = RunWithIO(Child({"flood", std::to_string(flood)}), input);
    ASSERT_EQ(run.code, 0) << run.error;
    ASSERT_EQ(run.output.size(), flood + input.size());
    EXPECT_EQ(run.output.find_first_not_of('x'), flood);
    EXPECT_TRUE(run.output.compare(flood, std::string::npos, input) == 0);

    // Stored output can be bounded; the child is still drained to its end.
    const RunResult bounded = RunWithIO(Child({"flood", std::to_string(flood)}), input, 1000);
    EXPECT_EQ(bounded.code, 0);
    EXPECT_EQ(bounded.output, std::string(1000, 'x'));
}

// The child stops reading: the failed write becomes text, this process lives.
TEST(CommandRunnerTest, ChildClosingItsInputEarlyGivesWriteText) {
    const RunResult run = RunWithIO(Child({"close-in", "3"}), std::string(4 << 20, 'i'));
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.output, "write: command: Broken pipe\nclosed");
    EXPECT_EQ(run.error, "");
}

TEST(CommandRunnerTest, MissingProgramFailsWithTheSecretMasked) {
    for (const char* program : {"/nonexistent/q7-program", "q7-no-such-program-anywhere"}) {
        SCOPED_TRACE(program);
        CommandLine line;
        line.AddWord(std::string(program));
        line.AddWord(std::string("-P"));
        line.AddWord(std::string("hunter2"), CommandWordSecret);
        const std::string expected =
            std::string("Execution Failed: ") + program + " -P ******: No such file or directory";

        CommandRunner runner;
        ErrorInfo e;
        EXPECT_EQ(runner.RunAndWait(line, &e), -1);
        EXPECT_EQ(Message(e), expected);
        EXPECT_EQ(runner.WaitForExit(), 0);

        const RunResult run = RunWithIO(line, "input");
        EXPECT_EQ(run.code, -1);
        EXPECT_EQ(run.error, expected);

        ErrorInfo piped;
        int descriptors[2] = {7, 7};
        runner.StartPiped(line, 0, descriptors, &piped);
        EXPECT_EQ(descriptors[0], -1);
        EXPECT_EQ(descriptors[1], -1);
        EXPECT_EQ(Message(piped), expected);
    }
    // A word the system cannot pass (a NUL byte) is refused, not cut short.
    ErrorInfo e;
    CommandRunner runner;
    EXPECT_EQ(runner.RunAndWait(Child({"args", std::string("a\0b", 3)}), &e), -1);
    EXPECT_NE(Message(e).find("Execution Failed: "), std::string::npos);
}

TEST(CommandRunnerTest, ChildHasDefaultSignalsWhileWeHoldInterruptsOff) {
    InterruptsHeldOff heldOff;
    const RunResult run = RunWithIO(Child({"signals"}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "int=default pipe=default mask=empty");
}

// Ctrl-C for the child: a SIGINT sent to it ends it, although this process
// ignores and blocks SIGINT at the time.
TEST(CommandRunnerTest, InterruptReachesTheChild) {
    InterruptsHeldOff heldOff;
    CommandRunner runner;
    ErrorInfo e;
    int descriptors[2];
    runner.StartPiped(Child({"pid-pause"}), CommandRunner::StartHidden, descriptors, &e);
    ASSERT_GE(descriptors[0], 0) << Message(e);
    std::string line;
    char c = 0;
    while (read(descriptors[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const pid_t child = static_cast<pid_t>(std::stol(line));
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, SIGINT), 0);
    EXPECT_EQ(runner.WaitForExit(), 128 + SIGINT);
    close(descriptors[0]);
    close(descriptors[1]);
}

TEST(CommandRunnerTest, StartPipedStreams) {
    // Errors into the output pipe, unless flag 8 keeps them ours.
    struct Case {
        int flags;
        std::string read;
    };
    const Case cases[] = {
        {CommandRunner::StartHidden, "sent"},
        {CommandRunner::StartHidden | CommandRunner::StartOwnErrorStream, ""},
        {CommandRunner::StartRemoteShell | CommandRunner::StartOwnErrorStream, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CommandRunner runner;
        ErrorInfo e;
        int descriptors[2];
        runner.StartPiped(Child({"echo-err"}), c.flags, descriptors, &e);
        ASSERT_GE(descriptors[1], 0) << Message(e);
        ASSERT_EQ(write(descriptors[1], "sent", 4), 4);
        close(descriptors[1]);
        std::string got;
        char buffer[64];
        for (ssize_t n; (n = read(descriptors[0], buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<size_t>(n));
        }
        close(descriptors[0]);
        EXPECT_EQ(got, c.read);
        EXPECT_EQ(runner.WaitForExit(), 0);
    }
    // Without an output pipe only the input end comes back.
    CommandRunner runner;
    ErrorInfo e;
    int descriptors[2];
    runner.StartPiped(Child({"exit", "5"}), CommandRunner::StartNoOutputPipe, descriptors, &e);
    EXPECT_EQ(descriptors[0], -1);
    EXPECT_GE(descriptors[1], 0);
    close(descriptors[1]);
    EXPECT_EQ(runner.WaitForExit(), 5);
}

// A bounded wait: a child that ends on its own gives its exit code; one
// still running is stopped with SIGTERM, and one that ignores that, with
// SIGKILL, together with what it started (its session's process group).
TEST(CommandRunnerTest, StopChildEndsEveryChildInBoundedTime) {
    struct Case {
        const char* script;
        int graceMs;  // long where the child ends by itself: only a bound
        int code;
    };
    const Case cases[] = {
        {"exit 3", 60000, 3},
        {"exec sleep 600", 200, 128 + SIGTERM},
        {"trap '' TERM; exec sleep 600", 200, 128 + SIGKILL},
        // The shell waits for its own child: both get the signal.
        {"trap '' TERM; sleep 600; exit 0", 200, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CommandLine line;
        line.AddWord(std::string("/bin/sh"));
        line.AddWord(std::string("-c"));
        line.AddWord(std::string(c.script));
        CommandRunner runner;
        ErrorInfo e;
        int descriptors[2];
        runner.StartPiped(line, CommandRunner::StartOwnErrorStream, descriptors, &e);
        ASSERT_FALSE(e.Failed()) << Message(e);
        close(descriptors[0]);
        close(descriptors[1]);
        EXPECT_EQ(runner.StopChild(c.graceMs), c.code);
        EXPECT_EQ(runner.StopChild(200), 0);  // nothing held any more
    }
}

TEST(CommandRunnerTest, ReadOutputClosesTheInputFirst) {
    CommandRunner runner;
    ErrorInfo e;
    char buffer[16];
    EXPECT_EQ(runner.ReadOutput(buffer, sizeof buffer, &e), 0);  // no pipes yet
    StrBuf output;
    // The runner's own pipes are closed when RunWithIO ends.
    EXPECT_EQ(runner.RunWithIO(Child({"echo"}), View("x"), &output, &e), 0);
    EXPECT_EQ(runner.ReadOutput(buffer, sizeof buffer, &e), 0);
    EXPECT_FALSE(e.Failed());
}

TEST(CommandRunnerTest, ExtraEnvironmentReachesOnlyTheChild) {
    ScopedEnv outer("Q7_RUNNER_TEST", "outer");
    CommandLine line = Child({"env", "Q7_RUNNER_TEST"});
    EXPECT_EQ(RunWithIO(line).output, "outer");
    ASSERT_TRUE(line.SetEnv(View("Q7_RUNNER_TEST"), View("pass word")));
    const RunResult run = RunWithIO(line);
    EXPECT_EQ(run.output, "pass word");
    EXPECT_EQ(Text(line.Display()).find("pass"), std::string::npos);
    EXPECT_EQ(RunWithIO(Child({"env", "Q7PASSWD"})).output, "(unset)");
}

TEST(CommandRunnerTest, PipelineIntoAPager) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string saved = dir.filePath("paged");
    CommandRunner runner;
    ErrorInfo e;
    EXPECT_EQ(runner.RunPipeline(Child({"args", "a b", "|", "more"}), Child({"save", saved}), &e),
              0);
    EXPECT_FALSE(e.Failed()) << Message(e);
    EXPECT_EQ(ReadFile(saved), std::string("a b\0|\0more\0", 11));

    // A pager that quits at once: the producer ends, we live, the pager's
    // code is the result.
    EXPECT_EQ(runner.RunPipeline(Child({"flood", "10000000"}), Child({"exit", "6"}), &e), 6);
    EXPECT_FALSE(e.Failed()) << Message(e);
}

TEST(CommandRunnerTest, PipelineWithAMissingProgram) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    CommandLine missing;
    missing.AddWord(std::string("/nonexistent/q7-pager"));
    CommandRunner runner;
    ErrorInfo e;
    EXPECT_EQ(runner.RunPipeline(Child({"args", "x"}), missing, &e), -1);
    EXPECT_EQ(Message(e), "Execution Failed: /nonexistent/q7-pager: No such file or directory");

    // The pager started is given the end of its input and waited for.
    const std::string saved = dir.filePath("paged");
    ErrorInfo e2;
    EXPECT_EQ(runner.RunPipeline(missing, Child({"save", saved}), &e2), -1);
    EXPECT_EQ(Message(e2), "Execution Failed: /nonexistent/q7-pager: No such file or directory");
    EXPECT_EQ(ReadFile(saved), "");
}

TEST(CommandRunnerTest, DetachedStartIsolatesTheChild) {
    InterruptsHeldOff heldOff;
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A descriptor of ours without close-on-exec must not reach the child.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const std::string report = dir.filePath("report");
    ErrorInfo e;
    ASSERT_TRUE(CommandRunner::StartDetached(Child({"report", report}), false, &e)) << Message(e);
    ASSERT_TRUE(AwaitFile(report));
    EXPECT_EQ(ReadFile(report),
              "session-leader=yes\nnull-streams=yyy\nopen=none\n"
              "int=default pipe=default mask=empty\n");

    // Waited-for children share our session and inherit only the streams.
    const std::string second = dir.filePath("second");
    CommandRunner runner;
    EXPECT_EQ(runner.RunAndWait(Child({"report", second}), &e), 0);
    const std::string text = ReadFile(second);
    EXPECT_EQ(text.find("session-leader=no\n"), 0u) << text;
    EXPECT_NE(text.find("\nopen=none\n"), std::string::npos) << text;
    close(leaked);

    CommandLine missing;
    missing.AddWord(std::string("q7-no-such-service"));
    EXPECT_FALSE(CommandRunner::StartDetached(missing, true, &e));
    EXPECT_EQ(Message(e), "Execution Failed: q7-no-such-service: No such file or directory");
}

}  // namespace
