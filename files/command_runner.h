#pragma once
// Runs external programs: an editor or diff program on the user's console,
// waited for (RunAndWait); a helper whose input is given and whose output is
// collected as text (RunWithIO); a long-running child that talks over pipes
// (StartPiped); a program piped into a pager (RunPipeline); and a service
// left running on its own (StartDetached).
//
// Programs start from the CommandLine's argument vector, never through a
// shell. Every child starts with SIGINT, SIGQUIT, SIGPIPE and SIGTERM at
// their default actions and no signal blocked, even while this process
// ignores interrupts around it, and inherits no descriptors but its standard
// streams. Exit codes: the program's own, or 128 + the signal number when a
// signal ended it (as a POSIX shell reports it); -1 when it could not be
// started or the wait failed.
//
// A runner holds at most one child and belongs to one thread. Destruction
// closes the runner's own pipe ends, then waits for the child without a
// time limit. Failures go into the ErrorInfo as system errors: "pipe" (with
// an empty argument), "Execution Failed" (with the display text, secret
// words masked), "write" and "read" (with "command").

#include <cstdint>

class CommandLine;
class ErrorInfo;
class StrBuf;
class StrPtr;

class CommandRunner {
public:
    // StartPiped's flags.
    enum StartFlags {
        StartRemoteShell = 1,  // accepted; changes nothing
        // The child stays in this process's session and process group.
        // Without it the child gets a session of its own (no terminal, so
        // Ctrl-C at the terminal does not reach it).
        StartHidden = 2,
        StartNoOutputPipe = 4,    // the child writes to this process's streams
        StartOwnErrorStream = 8,  // the child's errors go to this process's
    };

    // RunWithIO keeps at most this much output unless asked for less.
    static constexpr int64_t kOutputLimit = int64_t{1} << 30;

    CommandRunner() = default;
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Runs command with this process's standard streams, in its session and
    // process group (the terminal stays usable), and waits for it. Returns
    // the exit code, or -1 when it could not be started.
    int RunAndWait(const CommandLine& command, ErrorInfo* e);

    // Starts command with its input from a new pipe and, unless
    // StartNoOutputPipe, its output (and its errors, unless
    // StartOwnErrorStream) into another. descriptors[0] becomes the read end
    // of the child's output, descriptors[1] the write end of its input, -1
    // when absent; the caller owns and closes them. Both -1 when the start
    // failed. A child still held is waited for first.
    void StartPiped(const CommandLine& command, int flags, int descriptors[2], ErrorInfo* e);

    // Starts command as StartPiped with StartHidden, writes input to it while
    // reading its output and errors into output, and waits. A failed write
    // (the child stopped reading) does not fail the run: the error's text
    // and a newline become the start of output. Output beyond maxOutput bytes
    // (kOutputLimit when negative or larger) is read and dropped. A non-zero
    // exit with no output gives "no error message"; one trailing line end is
    // removed. Returns the exit code, or -1 when the start or a read failed.
    int RunWithIO(const CommandLine& command, const StrPtr& input, StrBuf* output, ErrorInfo* e,
                  int64_t maxOutput = -1);

    // On the pipes of the last RunWithIO: closes the child's input (on every
    // call), then one read of up to n bytes. Returns the bytes read, 0 at the
    // end (or without an output pipe), -1 on failure.
    int ReadOutput(char* buffer, int n, ErrorInfo* e);

    // Waits for the child and forgets it. Returns its exit code; 0 when no
    // child is held.
    int WaitForExit();

    // As WaitForExit, but bounded: a child still running after graceMs gets
    // SIGTERM, then after graceMs more SIGKILL (a child in a session of its
    // own together with the processes it started), and is then waited for.
    int StopChild(int graceMs);

    // Runs producer with its output piped into consumer (a pager), both on
    // this process's terminal, and waits for both. Returns the consumer's
    // exit code, or -1 when either could not be started.
    int RunPipeline(const CommandLine& producer, const CommandLine& consumer, ErrorInfo* e);

    // Starts command in a session of its own with its standard streams on
    // the null device, and does not wait for it. With searchPath a program
    // name without "/" is searched in PATH; without it the first word is
    // taken as a path. False when it could not be started.
    static bool StartDetached(const CommandLine& command, bool searchPath, ErrorInfo* e);

private:
    void CloseDescriptors();

    int64_t child_ = 0;        // the platform's ChildId; 0 for none
    bool ownSession_ = false;  // the child leads a session (and group) of its own
    // The pipes of RunWithIO and ReadOutput: [0] the child's output, [1] its
    // input.
    int descriptors_[2] = {-1, -1};
};
