#pragma once
// Runs real programs from tests: to completion with captured output
// (runProcess), or in the background for the length of a test
// (BackgroundProcess). Every child gets its own process group, so that a
// time-out or stop() also reaches the processes it started itself.

#include <sys/types.h>

#include <string>
#include <vector>

namespace q7vc::testsupport {

struct ProcessOptions {
    // "NAME=value" entries added to the inherited environment (replacing an
    // inherited entry of the same name).
    std::vector<std::string> env;
    // Names removed from the inherited environment.
    std::vector<std::string> unsetEnv;
    // Empty: the current directory.
    std::string workingDirectory;
    // runProcess only: written to the child's stdin, which is then closed.
    // Empty: stdin is /dev/null. BackgroundProcess always uses /dev/null.
    std::string stdinText;
    // runProcess only: after this long the process group is killed.
    int timeoutMs = 120 * 1000;
};

struct ProcessResult {
    bool started = false;  // false: the program could not be started, see error
    std::string error;
    int exitCode = -1;      // 0-255, or 128 + signal number when killed by a signal
    bool signaled = false;  // ended by a signal (including the time-out kill)
    bool timedOut = false;  // ran past ProcessOptions::timeoutMs and was killed
    std::string out;        // everything written to stdout
    std::string err;        // everything written to stderr
};

// Starts argv[0] (searched in PATH when it holds no '/'), waits for it to end
// and returns its output and exit code. Output of processes it leaves behind
// is not waited for.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

// A process that runs while a test needs it; the destructor stops it.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Starts argv with stdout and stderr appended to outputFile (empty:
    // /dev/null). False when it could not be started (see error()) or when a
    // process is already running.
    bool start(const std::vector<std::string>& argv, const ProcessOptions& opts = {},
               const std::string& outputFile = {});

    // Whether it has been started and has not ended yet.
    bool running();

    // Waits up to timeoutMs for it to end. Returns its exit code (as in
    // ProcessResult), or -1 when it is still running or was never started.
    int wait(int timeoutMs);

    // SIGTERM to its process group, up to graceMs for it to end, then
    // SIGKILL. Returns the exit code, or -1 when nothing was started.
    int stop(int graceMs = 5000);

    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string error_;
};

}  // namespace q7vc::testsupport
