#pragma once
// The system operations beneath the file objects: everything that works on
// a path (stat, times, permissions, rename, delete, truncate, directories,
// symbolic links) and on an open descriptor (open, read, write, seek, sync,
// close, size); the append lock is in file_top_lock.h.
//
// Paths are path texts in the local (Windows) form; each operation makes
// the system name with OsName in the given file-name character set, so a
// drive or network-share form fails as "no such file". Failures go to the
// ErrorInfo given (none when it is null) as "%operation%: %arg%: %errmsg%",
// with the operation texts of the file objects ("open for write", "read",
// "rename", ...), the path text as argument and the errno of the failing
// call itself; operations whose callers must tell one failure from another
// also hand that errno value out. Interrupted calls are resumed; writes are
// complete or fail.
//
// No-follow: with noFollow set, an operation never follows a symbolic link
// in the last component (intermediate folders are followed). Reads always
// follow links.

#include <cstdint>
#include <vector>

#include "support/strings/str_buf.h"

class ErrorInfo;

// The Stat flag word.
enum FileStatFlags {
    FileStatExists = 1,    // exists (a link: its target exists)
    FileStatWritable = 2,  // owner may write
    FileStatDirectory = 4,
    FileStatSymlink = 8,      // a symbolic link; then only FileStatExists may join
    FileStatSpecial = 16,     // not a regular file
    FileStatExecutable = 32,  // owner may execute
    FileStatEmpty = 64,       // size 0
};

// Open flags by name (never the C run-time's numbers, which mean other
// things here). Descriptors are never inherited by child processes.
enum FileOpenFlags {
    FileOpenRead = 1,
    FileOpenWrite = 2,
    FileOpenReadWrite = FileOpenRead | FileOpenWrite,
    FileOpenCreate = 4,
    FileOpenTruncate = 8,
    FileOpenAppend = 16,
    FileOpenExclusive = 32,  // with FileOpenCreate: fail when the name exists
    FileOpenNoFollow = 64,   // fail when the last component is a symbolic link
    FileOpenNonBlock = 128,  // a named pipe opens at once instead of waiting
};

// What the system knows of one file, in plain numbers: the identity of the
// file (device and inode), not only of its name, so that a caller can tell
// whether a name still leads to the file it opened.
struct FileStatus {
    int mode = 0;  // permission bits (07777)
    bool regular = false;
    bool directory = false;
    bool symlink = false;  // only when links were not followed
    int64_t owner = -1;    // user id
    int64_t group = -1;    // group id
    int64_t size = 0;
    int64_t modTime = 0;             // seconds since 1970
    int32_t modTimeNanoseconds = 0;  // to the nanosecond, unlike ModTime
    uint64_t device = 0;
    uint64_t inode = 0;

    bool SameFile(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};

struct FileOps {
    // ---- the open-mode table (modes 0 read, 1 write, 2 read/write,
    // 3 untranslated write)

    // The flags of an open mode, for plain files or for append logs; 0 for
    // an unknown mode.
    static int OpenFlagsForMode(int mode, bool append);
    // "open for read", "open for write", "open for read/write", "open for
    // untranslated write"; "open" for an unknown mode.
    static const char* OpenOperation(int mode);
    // The standard descriptor that the path "-" stands for: 0 for mode 0,
    // else 1.
    static int StandardDescriptor(int mode) { return mode == 0 ? 0 : 1; }

    // ---- permissions

    // The mode of a permission code (0-5) before the umask: from 0700 with
    // the executable bit, else 0600; codes 0 and 2 without owner write,
    // 3 0500, 4 0600, 5 0700; other codes the start value.
    static int PermissionMode(int code, bool executable);
    // The process umask, read once without changing it.
    static int ProcessUmask();

    // ---- operations on a path

    // The flag word; 0 when the name does not exist or cannot be examined.
    static int Stat(const StrPtr& path, int charset);
    // Modification time in seconds since 1970 (links followed), -1 when it
    // cannot be read; nanoseconds, when asked for, to whole milliseconds.
    static int64_t ModTime(const StrPtr& path, int charset, int32_t* nanoseconds = nullptr);
    // Sets the modification time only ("utime"); nanoseconds are cut to
    // whole milliseconds. With noFollow a final link gets the time itself.
    static bool SetModTime(const StrPtr& path, int charset, int64_t seconds, int32_t nanoseconds,
                           bool noFollow, ErrorInfo* e);
    // Applies mode without the umask bits ("chmod"). With noFollow, a final
    // symbolic link is left alone (and that is success).
    static bool Chmod(const StrPtr& path, int charset, int mode, bool noFollow, ErrorInfo* e);
    // Removes the name ("unlink"); any symbolic link is removed itself.
    // Nothing for an empty path. Transient failures are retried
    // "sys.rename.max" times, "sys.rename.wait" ms apart. A failure is
    // recorded only when e holds no failure yet.
    static bool Unlink(const StrPtr& path, int charset, ErrorInfo* e);
    // Renames in one step, replacing an existing target atomically (the
    // target is never removed first). Across file systems a regular file or
    // a symbolic link is copied to a new file beside the target, synced,
    // renamed over it, and the source removed. Transient failures are
    // retried as for Unlink. Failure: "rename" with "failed to rename
    // <to> after <n> attempts".
    static bool Rename(const StrPtr& from, const StrPtr& to, int charset, ErrorInfo* e);
    // Sets the length of an existing file ("truncate"); nothing (success)
    // when Stat does not show it existing.
    static bool Truncate(const StrPtr& path, int charset, int64_t size, bool noFollow,
                         ErrorInfo* e);
    // Size (links followed), -1 when it cannot be had.
    static int64_t GetSize(const StrPtr& path, int charset);
    // Owner id (links followed), 0 when it cannot be had.
    static int GetOwner(const StrPtr& path, int charset);
    // True when the current directory and path are one directory.
    static bool IsCurrentDirectory(const StrPtr& path, int charset);
    // The status of path, of a final symbolic link itself with noFollow;
    // false when it cannot be had (nothing reported; the errno value in
    // *error when given).
    static bool StatPath(const StrPtr& path, int charset, bool noFollow, FileStatus* status,
                         int* error = nullptr);

    // ---- symbolic links

    static bool SymlinksSupported() { return true; }
    static bool IsSymlink(const StrPtr& path, int charset);
    // The link's target, byte for byte ("readlink"); at most 64 KiB.
    static bool ReadLink(const StrPtr& path, int charset, StrBuf* target, ErrorInfo* e);
    // Creates path as a link to target, stored exactly as given
    // ("symlink"); an existing name fails with EEXIST.
    static bool MakeSymlink(const StrPtr& target, const StrPtr& path, int charset, ErrorInfo* e);

    // ---- directories

    // Creates one directory ("mkdir"); an existing name is success.
    static bool MakeDir(const StrPtr& path, int charset, ErrorInfo* e);
    // Removes one empty directory; 0 or the errno value (not reported).
    static int RemoveDir(const StrPtr& path, int charset);
    // The names in a directory ("." and ".." left out), in byte order.
    // Names holding "\" are skipped (joined to a path they would name
    // another file), and with a Unicode file-name character set also names
    // that are not UTF-8. Failure: "opendir" or "readdir".
    static bool ScanDir(const StrPtr& path, int charset, std::vector<StrBuf>* names, ErrorInfo* e);

    // ---- descriptors

    // Opens path with the named flags; a new file gets `permissions` less
    // the umask. A descriptor that would land on 0, 1 or 2 (a standard one
    // was closed) is moved above them and the low number is put on the null
    // device. The descriptor, or -1 with `operation` reported and the errno
    // value in *error when given (EEXIST tells an exclusive create that the
    // name is taken).
    static int Open(const StrPtr& path, int charset, int flags, const char* operation, ErrorInfo* e,
                    int permissions = 0600, int* error = nullptr);
    // The standard descriptor for the path "-" in a mode, re-opened on the
    // null device when it is closed; for writing, standard output is flushed
    // first. Never to be closed by the caller.
    static int OpenStandard(int mode, ErrorInfo* e);
    // Up to n bytes; 0 at the end, -1 with "read".
    static int Read(int fd, char* buffer, int n, const StrPtr& path, ErrorInfo* e);
    // All n bytes, or false with "write" (a write that makes no progress is
    // a full disk).
    static bool Write(int fd, const char* data, int n, const StrPtr& path, ErrorInfo* e);
    // To an absolute offset ("Seek").
    static bool Seek(int fd, int64_t offset, const StrPtr& path, ErrorInfo* e);
    // Flushes the file to the disk ("fsync").
    static bool Fsync(int fd, const StrPtr& path, ErrorInfo* e);
    // Closes ("close"); the descriptor is released even when it fails.
    static bool Close(int fd, const StrPtr& path, ErrorInfo* e);
    // The size of the open file, -1 when it cannot be had.
    static int64_t Size(int fd);
    // The status of the open file ("fstat").
    static bool StatOpen(int fd, FileStatus* status, const StrPtr& path, ErrorInfo* e,
                         int* error = nullptr);
    // Sets the permission bits of the open file exactly, without the umask
    // ("chmod").
    static bool ChmodOpen(int fd, int mode, const StrPtr& path, ErrorInfo* e, int* error = nullptr);
    // Sets the owner and group of the open file ("chown"); -1 leaves one as
    // it is.
    static bool ChownOpen(int fd, int64_t owner, int64_t group, const StrPtr& path, ErrorInfo* e,
                          int* error = nullptr);
    // Lengthens a shorter file to size (the gap reads as zeros and takes no
    // disk space); a longer file is left alone ("write" on failure).
    static bool Extend(int fd, int64_t size, const StrPtr& path, ErrorInfo* e);
    // Sets the length of the open file ("truncate").
    static bool TruncateOpen(int fd, int64_t size, const StrPtr& path, ErrorInfo* e);

    // The null device.
    static constexpr const char* kNullDevice = "/dev/null";
};
