#pragma once
// The descriptor calls beneath the stdio transport: reads, writes and waits
// on the pipes to a started command, or on this process's own standard
// input and output when it serves a connection there. Calls that fail give
// the system's error code (errno); all of them resume after signals. The
// system's implementation lives in stdio_calls_posix.cpp.

// What a wait for input found.
enum class StdioWait {
    Data,     // bytes wait to be read
    Nothing,  // the time ran out
    Hangup,   // the peer closed, or the descriptor is unusable: a read says which
    Failed,   // the wait itself failed
};

// Writes all length bytes to fd, through short writes (and waits, when fd
// does not block). 0, or the code of the write that failed.
int StdioWriteAll(int fd, const char* data, int length);

// One read of up to length bytes (waiting when fd does not block): the
// count, 0 at the end of the data, or -1 with the code in *error.
int StdioRead(int fd, char* buffer, int length, int* error);

// Waits up to timeoutMs for fd to become readable; *error is set for Failed.
StdioWait StdioWaitReadable(int fd, int timeoutMs, int* error);

// Whether fd can still deliver data: not after an error, nor after a hangup
// with nothing left to read. Does not wait.
bool StdioPeerAlive(int fd);

// Closes *fd when it is open and sets it to -1.
void StdioClose(int* fd);

// Takes this process's standard input and output for a connection: copies
// of both go to *input and *output, and descriptor 0 then reads the null
// device while 1 writes to standard error, so that nothing else this
// process prints can reach the peer. 0, or the code of the call that failed
// (nothing changed then).
int StdioTakeStandardStreams(int* input, int* output);

// From now on an interrupt (SIGINT) is ignored by this process.
void StdioIgnoreInterrupts();
