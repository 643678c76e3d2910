/*
 * Wraps the POSIX file calls so that each wrapper returns 0 or an errno value and hands other
 * results back through pointers. Every wrapper first asks TakeFileFault for a fault of its kind,
 * and a non-zero answer stands in for the system call's error, except that SysClose still closes.
 * EINTR does not reach the caller from the calls that retry. The Sys functions take a finished
 * system name, so callers go through NameOf first, which converts the path and reports a refusal.
 * Report passes an error code on to an ErrorInfo, and ToFileStatus turns a stat result into a
 * FileStatus.
 */
#include "files/sys_calls_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/file_faults.h"
#include "files/file_ops.h"
#include "files/os_name.h"
#include "support/errors/error_info.h"

// A null e means the caller wants no message; the error code itself still travels by return value.
void Report(ErrorInfo* e, const char* operation, const StrPtr& arg, int error) {
    if (!e) {
        return;
    }
    // A NUL-terminated copy: the argument may be a view into a longer text.
    StrBuf text;
    text.AppendText(arg);
    e->SetSystemError(operation, text.Chars(), error);
}

void ToFileStatus(const struct stat& st, FileStatus* status) {
    *status = FileStatus();
    // Keeps the permission, set-id and sticky bits and drops the file type, which the three flags
    // below carry: a regular file with st_mode 0100644 gives mode 0644.
    status->mode = static_cast<int>(st.st_mode & 07777);
    status->regular = S_ISREG(st.st_mode);
    status->directory = S_ISDIR(st.st_mode);
    // Can only be true when st came from SysLstat, because stat follows the link and describes its
    // target.
    status->symlink = S_ISLNK(st.st_mode);
    status->owner = static_cast<int64_t>(st.st_uid);
    status->group = static_cast<int64_t>(st.st_gid);
    status->size = static_cast<int64_t>(st.st_size);
    status->modTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    status->modTimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    status->device = static_cast<uint64_t>(st.st_dev);
    status->inode = static_cast<uint64_t>(st.st_ino);
}

// The system name of path, or the reported refusal.
bool NameOf(const StrPtr& path, int charset, StrBuf* name, const char* operation, ErrorInfo* e) {
    const int error = OsName(path, charset, name);
    if (error != 0) {
        // The message names the path as the caller gave it, since no usable system name exists at
        // this point.
        Report(e, operation, path, error);
        return false;
    }
    return true;
}

int SysOpen(const char* name, int flags, mode_t mode, int* fd) {
    if (const int fault = TakeFileFault(FileOpKind::Open)) {
        // An EINTR fault counts as one interrupted attempt: control falls through to the real
        // open. Any other fault returns with *fd untouched.
        if (fault != EINTR) {
            return fault;
        }
    }
    do {
        *fd = open(name, flags, mode);
    } while (*fd < 0 && errno == EINTR);
    return *fd < 0 ? errno : 0;
}

int SysLstat(const char* name, struct stat* st) {
    if (const int fault = TakeFileFault(FileOpKind::Stat)) {
        return fault;
    }
    return lstat(name, st) == 0 ? 0 : errno;
}

int SysStat(const char* name, struct stat* st) {
    if (const int fault = TakeFileFault(FileOpKind::Stat)) {
        return fault;
    }
    return stat(name, st) == 0 ? 0 : errno;
}

int SysFstat(int fd, struct stat* st) {
    if (const int fault = TakeFileFault(FileOpKind::Stat)) {
        return fault;
    }
    return fstat(fd, st) == 0 ? 0 : errno;
}

// Success may deliver fewer than n bytes, and *got == 0 with n above 0 means end of file, so
// callers that need a full buffer must loop.
int SysRead(int fd, char* buffer, size_t n, ssize_t* got) {
    for (;;) {
        // Asked again on every pass, so a fault can also follow a real interruption.
        const int fault = TakeFileFault(FileOpKind::Read);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        *got = read(fd, buffer, n);
        if (*got >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Makes one successful write, not necessarily a complete one: TakeShortWrite chooses the length
// passed on, and the kernel may take less. The caller continues from data + *put.
int SysWrite(int fd, const char* data, size_t n, ssize_t* put) {
    for (;;) {
        const int fault = TakeFileFault(FileOpKind::Write);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        *put = write(fd, data, static_cast<size_t>(TakeShortWrite(static_cast<int>(n))));
        if (*put >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// The offset counts from the start of the file.
int SysSeek(int fd, off_t offset) {
    if (const int fault = TakeFileFault(FileOpKind::Seek)) {
        return fault;
    }
    return lseek(fd, offset, SEEK_SET) < 0 ? errno : 0;
}

int SysFsync(int fd) {
    for (;;) {
        const int fault = TakeFileFault(FileOpKind::Fsync);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        if (fsync(fd) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// The descriptor is released in every case: an interrupted close has
// released it too on this system, so it is never retried.
int SysClose(int fd) {
    // Taken before the close but acted on only after it, so a simulated failure does not leak the
    // descriptor.
    const int fault = TakeFileFault(FileOpKind::Close);
    const int rc = close(fd);
    if (fault != 0 && fault != EINTR) {
        return fault;
    }
    // An interrupted close counts as success, because the descriptor is already gone.
    return rc != 0 && errno != EINTR ? errno : 0;
}

// A size beyond the current end extends the file with zero bytes; the descriptor's offset does not
// move.
int SysFtruncate(int fd, off_t size) {
    for (;;) {
        const int fault = TakeFileFault(FileOpKind::Truncate);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        if (ftruncate(fd, size) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int SysChmod(const char* name, mode_t mode, bool noFollow) {
    if (const int fault = TakeFileFault(FileOpKind::Chmod)) {
        return fault;
    }
    return fchmodat(AT_FDCWD, name, mode, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

int SysFchmod(int fd, mode_t mode) {
    for (;;) {
        const int fault = TakeFileFault(FileOpKind::Chmod);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        if (fchmod(fd, mode) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// An id of -1 leaves that owner or group unchanged.
int SysFchown(int fd, uid_t owner, gid_t group) {
    for (;;) {
        const int fault = TakeFileFault(FileOpKind::Chown);
        if (fault == EINTR) {
            continue;
        }
        if (fault != 0) {
            return fault;
        }
        if (fchown(fd, owner, group) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// times[0] is the access time and times[1] the modification time.
int SysUtime(const char* name, const struct timespec times[2], bool noFollow) {
    if (const int fault = TakeFileFault(FileOpKind::Utime)) {
        return fault;
    }
    return utimensat(AT_FDCWD, name, times, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

int SysUnlink(const char* name) {
    if (const int fault = TakeFileFault(FileOpKind::Unlink)) {
        return fault;
    }
    return unlink(name) == 0 ? 0 : errno;
}

// An existing file at to is replaced in one step; a move across file systems fails with EXDEV.
int SysRename(const char* from, const char* to) {
    if (const int fault = TakeFileFault(FileOpKind::Rename)) {
        return fault;
    }
    return rename(from, to) == 0 ? 0 : errno;
}

int SysMkdir(const char* name) {
    if (const int fault = TakeFileFault(FileOpKind::Mkdir)) {
        return fault;
    }
    // The umask applies as for every new directory.
    return mkdir(name, 0777) == 0 ? 0 : errno;
}

int SysRmdir(const char* name) {
    if (const int fault = TakeFileFault(FileOpKind::Rmdir)) {
        return fault;
    }
    return rmdir(name) == 0 ? 0 : errno;
}

// The target text is stored as given and need not exist.
int SysSymlink(const char* target, const char* name) {
    if (const int fault = TakeFileFault(FileOpKind::Symlink)) {
        return fault;
    }
    return symlink(target, name) == 0 ? 0 : errno;
}

// The whole target: readlink cuts a longer one silently, so the buffer grows
// until the answer is shorter than the buffer.
int SysReadlink(const char* name, StrBuf* target) {
    if (const int fault = TakeFileFault(FileOpKind::ReadLink)) {
        return fault;
    }
    for (int size = 256;; size *= 2) {
        target->Reset();
        char* buffer = target->ReserveTail(size);
        const ssize_t n = readlink(name, buffer, static_cast<size_t>(size));
        if (n < 0) {
            // Saved first, because the Reset below could change errno.
            const int error = errno;
            target->Reset();
            return error;
        }
        // A completely filled buffer is ambiguous: a 256-byte target returns 256 at size 256, so
        // it is read again at 512, where 256 < 512 proves it whole.
        if (n < size) {
            // readlink writes no terminator, so the length comes from its count and the NUL is
            // added afterwards.
            target->SetLength(static_cast<int32_t>(n));
            target->TerminateNul();
            return 0;
        }
        // Ends the doubling; target is left empty rather than holding a cut-off link.
        if (size >= kMaxLinkTarget) {
            target->Reset();
            return ENAMETOOLONG;
        }
    }
}
