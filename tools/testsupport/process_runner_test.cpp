/*
 * Drives runProcess and BackgroundProcess, mostly with small /bin/sh scripts, and compares what
 * comes back with what each script is known to do. Cases that differ only in script, options and
 * expected result go through one parameterized test, while time-outs, left-over children and
 * failed starts have tests of their own. The background tests take one object through start, wait
 * and stop, because what a later call returns depends on the process started earlier.
 */
#include "tools/testsupport/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "tools/testsupport/temp_dir.h"

namespace q7vc::testsupport {
namespace {

std::vector<std::string> sh(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

struct ShellCase {
    const char* name;
    const char* script;
    ProcessOptions opts;
    std::string out;
    std::string err;
    int exitCode;
    bool signaled;
};

class ProcessRunnerShellTest : public ::testing::TestWithParam<ShellCase> {
protected:
    // Changes the test process itself, because children inherit its environment. This runs once
    // before the first case, and the cases then alter only their child's copy.
    static void SetUpTestSuite() {
        setenv("Q7VC_TS_REPLACED", "old", 1);
        setenv("Q7VC_TS_REMOVED", "present", 1);
    }
};

TEST_P(ProcessRunnerShellTest, CapturesOutputAndExitCode) {
    const ShellCase& c = GetParam();
    const ProcessResult r = runProcess(sh(c.script), c.opts);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signaled, c.signaled);
}

ProcessOptions withStdin(const std::string& text) {
    ProcessOptions opts;
    opts.stdinText = text;
    return opts;
}

ProcessOptions withEnv(std::vector<std::string> env, std::vector<std::string> unset) {
    ProcessOptions opts;
    opts.env = std::move(env);
    opts.unsetEnv = std::move(unset);
    return opts;
}

// SIGTERM is 15 on Linux, so KilledBySignal expects 143. UnreadStdinIsNoError offers 1,048,576
// bytes, more than a pipe holds by default, to a child that exits without reading, so the broken
// pipe must not count as a failure. In EnvironmentChanges the value "a=b" shows that an entry is
// split at its first "=", and the form ${NAME-unset} gives "unset" only for a missing variable,
// not for an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRunnerShellTest,
    ::testing::Values(
        ShellCase{
            "SeparateStreams", "printf out; printf err >&2; exit 3", {}, "out", "err", 3, false},
        ShellCase{"Success", "exit 0", {}, "", "", 0, false},
        ShellCase{"HighExitCode", "exit 255", {}, "", "", 255, false},
        ShellCase{"KilledBySignal", "kill -TERM $$", {}, "", "", 128 + SIGTERM, true},
        ShellCase{"StdinText", "cat", withStdin("line 1\nline 2"), "line 1\nline 2", "", 0, false},
        ShellCase{"NoStdinReadsEmpty", "cat", {}, "", "", 0, false},
        ShellCase{"UnreadStdinIsNoError", "exit 0", withStdin(std::string(1 << 20, 'x')), "", "", 0,
                  false},
        ShellCase{
            "EnvironmentChanges",
            R"(printf '%s,%s,%s' "$Q7VC_TS_REPLACED" "$Q7VC_TS_ADDED" "${Q7VC_TS_REMOVED-unset}")",
            withEnv({"Q7VC_TS_REPLACED=new", "Q7VC_TS_ADDED=a=b"}, {"Q7VC_TS_REMOVED"}),
            "new,a=b,unset", "", 0, false},
        ShellCase{"InheritsEnvironment",
                  R"(printf '%s' "$Q7VC_TS_REMOVED")",
                  {},
                  "present",
                  "",
                  0,
                  false}),
    [](const ::testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

TEST(ProcessRunnerTest, LargeOutputOnBothStreamsAndLargeInputDoNotDeadlock) {
    // At 3,145,728 bytes the input is far larger than a pipe. If runProcess wrote it all before
    // reading, cat would block on a full stdout and stop taking input.
    const std::string input(3 << 20, 'i');
    // The shell's wait keeps it alive until head has written everything to stderr; without it the
    // shell could exit first and the rest of that output might be missed.
    const ProcessResult r =
        runProcess(sh("head -c 2000000 /dev/zero >&2 & cat; wait"), withStdin(input));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_EQ(r.out, input);
    EXPECT_EQ(r.err.size(), 2000000u);
}

TEST(ProcessRunnerTest, TimeOutKillsTheProcessGroup) {
    ProcessOptions opts;
    opts.timeoutMs = 200;
    // Both sleeps outlast the 200 ms limit. SIGKILL is 9, hence exit code 137, and text printed
    // before the kill must still be returned.
    const ProcessResult r = runProcess(sh("printf started; sleep 60 & sleep 60"), opts);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(r.out, "started");
}

TEST(ProcessRunnerTest, ReturnsWhenALeftOverProcessHoldsThePipes) {
    // The shell exits at once, but its background sleep inherits stdout and stderr, so the pipes
    // reach no end of file for 60 seconds. The result must therefore depend on the shell's exit
    // alone.
    const ProcessResult r = runProcess(sh("sleep 60 & echo $!"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    const pid_t leftOver = std::atoi(r.out.c_str());
    // Must come before the kill: atoi gives 0 for text without a number, and kill(0, ...) would
    // signal the test's own process group.
    ASSERT_GT(leftOver, 0);
    kill(leftOver, SIGKILL);
}

TEST(ProcessRunnerTest, RunsInTheWorkingDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.writeFile("marker.txt", "here"));
    ProcessOptions opts;
    opts.workingDirectory = dir.path();
    const ProcessResult r = runProcess(sh("cat marker.txt"), opts);
    EXPECT_EQ(r.out, "here");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(ProcessRunnerTest, ReportsWhatCannotStart) {
    ProcessOptions badDir;
    badDir.workingDirectory = "/nonexistent/q7vc";
    for (const auto& [argv, opts] :
         std::vector<std::pair<std::vector<std::string>, ProcessOptions>>{
             {{"/nonexistent/q7vc-program"}, {}},
             {{"q7vc-no-such-program-in-path"}, {}},
             {{}, {}},
             {{"/bin/true"}, badDir}}) {
        const ProcessResult r = runProcess(argv, opts);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(BackgroundProcessTest, StopEndsARunningProcess) {
    BackgroundProcess p;
    ASSERT_TRUE(p.start(sh("sleep 60"))) << p.error();
    EXPECT_TRUE(p.running());
    // -1 here means still running; a wait that runs out leaves the process alone.
    EXPECT_EQ(p.wait(50), -1);
    EXPECT_FALSE(p.start(sh("true")));  // one process at a time
    EXPECT_EQ(p.stop(), 128 + SIGTERM);
    EXPECT_FALSE(p.running());
}

TEST(BackgroundProcessTest, StopKillsAProcessIgnoringSigterm) {
    BackgroundProcess p;
    TempDir dir;
    const std::string ready = dir.filePath("ready");
    // An ignored signal stays ignored in programs the shell starts, so the sleep survives SIGTERM
    // as well.
    ASSERT_TRUE(p.start(sh("trap '' TERM; touch " + ready + "; sleep 60"))) << p.error();
    // Stop only once the trap is in place.
    for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) {
        // Gives up after about 10 seconds (1000 rounds of 10 ms).
        usleep(10 * 1000);
    }
    EXPECT_EQ(p.stop(100), 128 + SIGKILL);
}

TEST(BackgroundProcessTest, WritesOutputToFileAndReportsExitCode) {
    TempDir dir;
    const std::string log = dir.filePath("out.log");
    BackgroundProcess p;
    ASSERT_TRUE(p.start(sh("echo to-out; echo to-err >&2; exit 7"), {}, log)) << p.error();
    // Waiting first makes sure the file is complete before it is read.
    EXPECT_EQ(p.wait(60 * 1000), 7);
    EXPECT_FALSE(p.running());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "to-out\nto-err\n");
}

TEST(BackgroundProcessTest, DestructorLeavesNoProcessBehind) {
    pid_t pid = -1;
    {
        BackgroundProcess p;
        ASSERT_TRUE(p.start(sh("sleep 60"))) << p.error();
        pid = p.pid();
    }
    // Signal 0 only tests for existence. A killed but unreaped child would still be found, so
    // ESRCH shows that the destructor also collected it.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(BackgroundProcessTest, ReportsWhatCannotStart) {
    BackgroundProcess p;
    EXPECT_FALSE(p.start({"/nonexistent/q7vc-program"}));
    EXPECT_FALSE(p.error().empty());
    EXPECT_FALSE(p.running());
    // A failed start counts as nothing started, so there is no exit code to return.
    EXPECT_EQ(p.stop(), -1);
}

}  // namespace
}  // namespace q7vc::testsupport
