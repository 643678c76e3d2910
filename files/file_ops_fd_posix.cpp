// The operations on an open descriptor.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "files/file_ops.h"
#include "files/os_name.h"
#include "files/sys_calls_posix.h"

namespace {

// Moves a descriptor that landed on 0, 1 or 2 above them and puts the null
// device on the low number, so that a file never stands in for a standard
// stream. The new descriptor, or -1 with *error.
int MoveAboveStandard(int fd, int* error) {
    // Takes the lowest free number from 3 up. The low descriptor stays open meanwhile, so its
    // number can't be handed out again before the null device is put there.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (high < 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    int nul = open(FileOps::kNullDevice, O_RDWR);
    // The null device is only a precaution: if it can't be opened, the low number is simply freed
    // and the file is still returned on its high descriptor.
    if (nul < 0) {
        close(fd);
        return high;
    }
    if (nul != fd) {
        // Replaces the low descriptor; the copy is not close-on-exec.
        dup2(nul, fd);
        // A number of 2 or less means another standard descriptor was closed too. It is left open
        // on the null device: with 0 and 1 both closed, fd is 0 and nul is 1, and both end up
        // filled.
        if (nul > 2) {
            close(nul);
        }
    }
    return high;
}

int ToOpenFlags(int flags) {
    int oflags = O_CLOEXEC;
    // Read/write is two bits, so both must be tested together; a plain test for the write bit
    // would also match it and open the file write-only.
    if ((flags & FileOpenReadWrite) == FileOpenReadWrite) {
        oflags |= O_RDWR;
    } else if (flags & FileOpenWrite) {
        oflags |= O_WRONLY;
    } else {
        // Also the result when neither access bit is set, as with the 0 that OpenFlagsForMode
        // returns for an unknown mode.
        oflags |= O_RDONLY;
    }
    if (flags & FileOpenCreate) {
        oflags |= O_CREAT;
    }
    if (flags & FileOpenTruncate) {
        oflags |= O_TRUNC;
    }
    if (flags & FileOpenAppend) {
        oflags |= O_APPEND;
    }
    if (flags & FileOpenExclusive) {
        oflags |= O_EXCL;
    }
    if (flags & FileOpenNoFollow) {
        oflags |= O_NOFOLLOW;
    }
    if (flags & FileOpenNonBlock) {
        oflags |= O_NONBLOCK;
    }
    return oflags;
}

}  // namespace

int FileOps::Open(const StrPtr& path, int charset, int flags, const char* operation, ErrorInfo* e,
                  int permissions, int* error) {
    StrBuf name;
    int failure = OsName(path, charset, &name);
    int fd = -1;
    // A path that can't be turned into a system name skips the open and is reported below like a
    // failed open, with the caller's operation text.
    if (failure == 0) {
        failure = SysOpen(name.Chars(), ToOpenFlags(flags),
                          static_cast<mode_t>(permissions & 07777), &fd);
    }
    if (failure == 0 && fd <= 2) {
        fd = MoveAboveStandard(fd, &failure);
    }
    // Set on success too, to 0, so the caller can test it without looking at the descriptor.
    if (error) {
        *error = failure;
    }
    if (failure != 0) {
        Report(e, operation, path, failure);
        return -1;
    }
    return fd;
}

int FileOps::OpenStandard(int mode, ErrorInfo* e) {
    const int fd = StandardDescriptor(mode);
    // Text still waiting in the stream buffers would otherwise come out after bytes that the
    // caller writes straight to the descriptor.
    if (fd == 1) {
        std::cout.flush();
        std::fflush(stdout);
    }
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        const int nul = open(kNullDevice, O_RDWR);
        if (nul < 0) {
            Report(e, OpenOperation(mode), StrPtr("-", 1), errno);
            return -1;
        }
        // open takes the lowest free number. If only fd was closed, it lands there and nothing
        // more is needed; if 0 is closed as well as 1, nul is 0 and has to be copied to 1 and then
        // closed.
        if (nul != fd) {
            dup2(nul, fd);
            close(nul);
        }
    }
    return fd;
}

int FileOps::Read(int fd, char* buffer, int n, const StrPtr& path, ErrorInfo* e) {
    // An empty request gives 0 without a system call, which a caller can't tell from the end of
    // the file.
    if (n <= 0) {
        return 0;
    }
    ssize_t got = 0;
    if (const int error = SysRead(fd, buffer, static_cast<size_t>(n), &got)) {
        Report(e, "read", path, error);
        return -1;
    }
    return static_cast<int>(got);
}

bool FileOps::Write(int fd, const char* data, int n, const StrPtr& path, ErrorInfo* e) {
    if (n < 0) {
        Report(e, "write", path, EINVAL);
        return false;
    }
    // The system may take only part of the data: of 10 bytes with 4 taken, the next round sends 6
    // from data + 4. A length of 0 succeeds without any call.
    for (int done = 0; done < n;) {
        ssize_t put = 0;
        int error = SysWrite(fd, data + done, static_cast<size_t>(n - done), &put);
        // Zero bytes written without an error would repeat this loop forever, so it is turned into
        // a failure.
        if (error == 0 && put == 0) {
            error = ENOSPC;
        }
        if (error != 0) {
            Report(e, "write", path, error);
            return false;
        }
        done += static_cast<int>(put);
    }
    return true;
}

bool FileOps::Seek(int fd, int64_t offset, const StrPtr& path, ErrorInfo* e) {
    // A negative offset is refused before the system is asked, so the file position doesn't move.
    const int error = offset < 0 ? EINVAL : SysSeek(fd, static_cast<off_t>(offset));
    if (error != 0) {
        Report(e, "Seek", path, error);
        return false;
    }
    return true;
}

bool FileOps::Fsync(int fd, const StrPtr& path, ErrorInfo* e) {
    if (const int error = SysFsync(fd)) {
        Report(e, "fsync", path, error);
        return false;
    }
    return true;
}

bool FileOps::Close(int fd, const StrPtr& path, ErrorInfo* e) {
    if (const int error = SysClose(fd)) {
        Report(e, "close", path, error);
        return false;
    }
    return true;
}

int64_t FileOps::Size(int fd) {
    struct stat st;
    if (SysFstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

namespace {

// Hands the errno value out and reports a failure.
bool Outcome(int failure, const char* operation, const StrPtr& path, ErrorInfo* e, int* error) {
    // The value is handed out on success as well, as 0, and before anything is reported. Callers
    // can then tell one failure from another even when e is null.
    if (error) {
        *error = failure;
    }
    if (failure != 0) {
        Report(e, operation, path, failure);
        return false;
    }
    return true;
}

}  // namespace

bool FileOps::StatOpen(int fd, FileStatus* status, const StrPtr& path, ErrorInfo* e, int* error) {
    struct stat st;
    const int failure = SysFstat(fd, &st);
    // On failure the caller's status keeps whatever it held before.
    if (failure == 0) {
        ToFileStatus(st, status);
    }
    return Outcome(failure, "fstat", path, e, error);
}

bool FileOps::ChmodOpen(int fd, int mode, const StrPtr& path, ErrorInfo* e, int* error) {
    // The mask limits the mode to the permission, set-id and sticky bits; file type bits from a
    // full stat mode are dropped.
    return Outcome(SysFchmod(fd, static_cast<mode_t>(mode & 07777)), "chmod", path, e, error);
}

bool FileOps::ChownOpen(int fd, int64_t owner, int64_t group, const StrPtr& path, ErrorInfo* e,
                        int* error) {
    // -1 converted to the system's id type is the "unchanged" value.
    return Outcome(SysFchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)), "chown",
                   path, e, error);
}

bool FileOps::Extend(int fd, int64_t size, const StrPtr& path, ErrorInfo* e) {
    struct stat st;
    int error = SysFstat(fd, &st);
    // Only growth reaches the system: a file of 100 bytes with size 4096 is lengthened, while one
    // of 4096 with size 100 is left as it is and counts as success.
    if (error == 0 && size > st.st_size) {
        error = SysFtruncate(fd, static_cast<off_t>(size));
    }
    if (error != 0) {
        Report(e, "write", path, error);
        return false;
    }
    return true;
}

bool FileOps::TruncateOpen(int fd, int64_t size, const StrPtr& path, ErrorInfo* e) {
    // Unlike Extend, this also shortens the file, and bytes past size are lost. A negative size
    // fails with EINVAL and changes nothing.
    const int error = size < 0 ? EINVAL : SysFtruncate(fd, static_cast<off_t>(size));
    if (error != 0) {
        Report(e, "truncate", path, error);
        return false;
    }
    return true;
}
