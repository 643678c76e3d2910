#pragma once
// A seam for tests of failure paths: tests run as root, so permissions
// cannot make a call fail. The file operations consult it before each system
// call; while nothing is armed that costs one atomic read.

enum class FileOpKind {
    Open,
    Read,
    Write,
    Seek,
    Close,
    Fsync,
    Stat,   // stat, lstat and fstat
    Chmod,  // chmod and fchmod
    Chown,
    Utime,
    Unlink,
    Rename,
    Truncate,
    Mkdir,
    Rmdir,
    ReadDir,
    ReadLink,
    Symlink,
    Lock,
    Unlock,
    Count,
};

struct FileFaults {
    // The next `count` calls of `kind` fail with `error` without reaching
    // the system (EINTR included: the interrupted-call loops then retry),
    // after the first `skip` calls of that kind went through.
    static void FailNext(FileOpKind kind, int error, int count = 1, int skip = 0);
    // The next write call transfers at most `bytes` bytes.
    static void ShortNextWrite(int bytes);
    // Failures with this error count as transient (a file busy elsewhere
    // that may become free), so the retry loops of unlink and rename run.
    // 0, the default: none is, as no errno of this system means that.
    static void SetTransientError(int error);
    // Disarms everything.
    static void Clear();
};

// For the system layer: the error to fail this call with, or 0.
int TakeFileFault(FileOpKind kind);
// For the system layer: how many of `wanted` bytes this write may transfer.
int TakeShortWrite(int wanted);
// For the system layer: whether a failed call is worth retrying.
bool IsTransientFileError(int error);
