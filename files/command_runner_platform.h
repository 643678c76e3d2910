#pragma once
// The system side of the command runner: pipes to a child, starting a
// program from its argument vector (never through a shell), waiting for it,
// and the exchange of input and output that RunWithIO needs. Calls return 0
// or the error code (errno) of the failing call. Internal to the file layer.

#include <cstdint>

class CommandLine;
class StrBuf;
class StrPtr;

// A child's standard stream: a descriptor of this process, or one of these.
constexpr int kChildStreamInherit = -1;  // this process's own stream
constexpr int kChildStreamNull = -2;     // the null device

struct ChildStart {
    int input = kChildStreamInherit;
    int output = kChildStreamInherit;
    int error = kChildStreamInherit;
    // A session of its own: no controlling terminal, so signals from the
    // terminal (Ctrl-C) do not reach it.
    bool newSession = false;
    // A program name without "/" is searched in PATH (never the current
    // directory); otherwise it is taken as a path.
    bool searchPath = true;
};

// A started child; 0 for none.
using ChildId = int64_t;

// Every child starts with SIGINT, SIGQUIT, SIGPIPE and SIGTERM at their
// default actions and no signal blocked, whatever this process has set, and
// holds no descriptors of this process but its three standard streams.
int ChildSpawn(const CommandLine& command, const ChildStart& start, ChildId* child);

// Waits without a time limit for child to end (resuming after signals).
// Returns its exit code, 128 + the number of the signal that ended it, or
// -1 when the wait fails.
int ChildWait(ChildId child);

// Waits up to timeoutMs for child to end. 1 when it ended (with its exit
// code, as ChildWait gives it, in *code), 0 while it still runs, -1 when
// the wait fails (the child is then no longer ours to wait for).
int ChildWaitWithin(ChildId child, int timeoutMs, int* code);

// Asks child to stop (SIGTERM), or with force ends it (SIGKILL). With group
// the signal goes to the process group the child leads (a child started in
// a session of its own), so that what it started stops with it.
void ChildSignal(ChildId child, bool group, bool force);

// A pipe for talking to a child: ends[0] reads, ends[1] writes. Both ends
// are close-on-exec and above the standard streams. From the first pipe on,
// writing to a child that is gone fails with EPIPE instead of raising
// SIGPIPE in this process (SIGPIPE is ignored when it had its default).
int ChildPipe(int ends[2]);

// Closes *fd when it is open and sets it to -1.
void ChildClose(int* fd);

// One read of up to n bytes; *got is 0 at the end of the data.
int ChildRead(int fd, char* buffer, int n, int* got);

// Writes input to *inFd while reading *outFd to its end, so that a child
// that writes before it has read all its input cannot stall both sides.
// *inFd is closed once the input is written or a write fails (the failing
// call's code goes to *writeError, the rest of the input is dropped); *outFd
// is closed at the end of the data. Output beyond maxStore bytes is read and
// dropped. Returns 0, or the code of a failed read or wait (both
// descriptors closed).
int ChildExchange(int* inFd, int* outFd, const StrPtr& input, StrBuf* output, int64_t maxStore,
                  int* writeError);
