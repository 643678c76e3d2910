// The operations on a path: stat, times, permissions, truncation, links,
// directories. Removing and renaming are in file_move_posix.cpp, open
// descriptors in file_descriptors_posix.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "charset/charset_api.h"
#include "files/file_faults.h"
#include "files/file_ops.h"
#include "files/os_name.h"
#include "files/path_step.h"
#include "files/sys_calls_posix.h"

// Turns each path into a system name, through OsName or NameOf, before any system call sees it,
// then maps the outcome to what the caller gets. Plain queries fold every failure into one neutral
// value such as 0, -1 or false, while the changing operations mostly report the operation name,
// the path and the errno value. Chmod subtracts the process mask, which is read once and then
// kept. Truncate asks Stat first, so its answer for a missing file rests on the flag word built
// there.
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

namespace {

// Gives the mask as its low nine bits. When the status text cannot be opened, or has no Umask line
// starting with an octal digit, the set-and-restore pair at the end supplies the value, and the
// process mask is 0 between those two calls.
int ReadProcessUmask() {
    // /proc shows it without changing it; umask() can only be read by
    // setting it, which races with other threads creating files.
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        size_t total = 0;
        ssize_t n;
        // A single read may return only part of the text. One byte of the buffer stays free for
        // the terminator that strstr needs.
        while (total < sizeof(buffer) - 1 &&
               (n = read(fd, buffer + total, sizeof(buffer) - 1 - total)) > 0) {
            total += static_cast<size_t>(n);
        }
        close(fd);
        buffer[total] = '\0';
        // The leading newline ties the match to the start of a line; with it the label is 7
        // characters long, hence the 7 added below.
        if (const char* line = std::strstr(buffer, "\nUmask:")) {
            int value = 0;
            const char* p = line + 7;
            while (*p == ' ' || *p == '\t') {
                ++p;
            }
            if (*p >= '0' && *p <= '7') {
                // Octal by hand: "0022" runs through 0, 0, 2 and 2 * 8 + 2 = 18, which is 022.
                for (; *p >= '0' && *p <= '7'; ++p) {
                    value = value * 8 + (*p - '0');
                }
                return value & 0777;
            }
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<int>(mask & 0777);
}

}  // namespace

int FileOps::ProcessUmask() {
    // Threads that arrive together wait for one read. A umask changed after that is not noticed.
    static std::once_flag once;
    static int mask = 022;
    std::call_once(once, [] { mask = ReadProcessUmask(); });
    return mask;
}

// ---- operations on a path

int FileOps::Stat(const StrPtr& path, int charset) {
    StrBuf name;
    if (OsName(path, charset, &name) != 0) {
        return 0;
    }
    struct stat st;
    // lstat, so that a link is seen as a link and not as what it leads to.
    if (SysLstat(name.Chars(), &st) != 0) {
        return 0;
    }
    // A link gets none of the permission, type or size bits; FileStatExists only tells whether its
    // target can be reached, so a dangling link yields FileStatSymlink alone.
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        return FileStatSymlink | (SysStat(name.Chars(), &target) == 0 ? FileStatExists : 0);
    }
    int flags = FileStatExists;
    // The owner's mode bits decide, not whether this process could really write.
    if (st.st_mode & S_IWUSR) {
        flags |= FileStatWritable;
    }
    if (S_ISDIR(st.st_mode)) {
        flags |= FileStatDirectory;
    }
    // Directories are not regular files either, so they carry both FileStatDirectory and
    // FileStatSpecial.
    if (!S_ISREG(st.st_mode)) {
        flags |= FileStatSpecial;
    }
    if (st.st_mode & S_IXUSR) {
        flags |= FileStatExecutable;
    }
    if (st.st_size == 0) {
        flags |= FileStatEmpty;
    }
    return flags;
}

int64_t FileOps::ModTime(const StrPtr& path, int charset, int32_t* nanoseconds) {
    StrBuf name;
    struct stat st;
    if (OsName(path, charset, &name) != 0 || SysStat(name.Chars(), &st) != 0) {
        return -1;
    }
    // Cut to whole milliseconds, as SetModTime does when storing: 123456789 becomes 123000000.
    if (nanoseconds) {
        *nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec / 1000000 * 1000000);
    }
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

bool FileOps::SetModTime(const StrPtr& path, int charset, int64_t seconds, int32_t nanoseconds,
                         bool noFollow, ErrorInfo* e) {
    StrBuf name;
    if (!NameOf(path, charset, &name, "utime", e)) {
        return false;
    }
    // A fraction out of range is dropped and the whole seconds are still set.
    if (nanoseconds < 0 || nanoseconds > 999999999) {
        nanoseconds = 0;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds / 1000000 * 1000000L;
    if (const int error = SysUtime(name.Chars(), times, noFollow)) {
        Report(e, "utime", path, error);
        return false;
    }
    return true;
}

bool FileOps::Chmod(const StrPtr& path, int charset, int mode, bool noFollow, ErrorInfo* e) {
    StrBuf name;
    if (!NameOf(path, charset, &name, "chmod", e)) {
        return false;
    }
    // The mask is taken off here because chmod(2) ignores it: 0666 under a mask of 022 becomes
    // 0644.
    const mode_t bits = static_cast<mode_t>(mode & 07777 & ~ProcessUmask());
    if (noFollow) {
        struct stat st;
        if (lstat(name.Chars(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return true;  // a link's own permissions mean nothing here
        }
    }
    int error = SysChmod(name.Chars(), bits, noFollow);
    if (error == EOPNOTSUPP && noFollow) {
        // A link put there since the test above: still left alone.
        struct stat st;
        if (lstat(name.Chars(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return true;
        }
    }
    if (error != 0) {
        Report(e, "chmod", path, error);
        return false;
    }
    return true;
}

bool FileOps::Truncate(const StrPtr& path, int charset, int64_t size, bool noFollow, ErrorInfo* e) {
    // No file is success with nothing done. A dangling link and a name OsName refuses end here
    // too, since Stat gives neither of them FileStatExists.
    if (!(Stat(path, charset) & FileStatExists)) {
        return true;
    }
    StrBuf name;
    if (!NameOf(path, charset, &name, "truncate", e)) {
        return false;
    }
    if (size < 0) {
        Report(e, "truncate", path, EINVAL);
        return false;
    }
    // Non-blocking, so that a named pipe fails instead of waiting for a
    // reader.
    int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
    if (noFollow) {
        flags |= O_NOFOLLOW;
    }
    // Size 0 is settled by the open itself; any other size needs ftruncate, which also lengthens a
    // shorter file with zero bytes.
    if (size == 0) {
        flags |= O_TRUNC;
    }
    int fd;
    int error = SysOpen(name.Chars(), flags, 0600, &fd);
    if (error == 0) {
        if (size != 0) {
            error = SysFtruncate(fd, static_cast<off_t>(size));
        }
        // The close error counts only if nothing failed before it, so the first cause is the one
        // reported.
        const int closeError = SysClose(fd);
        if (error == 0) {
            error = closeError;
        }
    }
    if (error != 0) {
        Report(e, "truncate", path, error);
        return false;
    }
    return true;
}

int64_t FileOps::GetSize(const StrPtr& path, int charset) {
    StrBuf name;
    struct stat st;
    if (OsName(path, charset, &name) != 0 || SysStat(name.Chars(), &st) != 0) {
        // -1 keeps a failure apart from an empty file, whose size is 0.
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int FileOps::GetOwner(const StrPtr& path, int charset) {
    StrBuf name;
    struct stat st;
    if (OsName(path, charset, &name) != 0 || SysStat(name.Chars(), &st) != 0) {
        return 0;
    }
    return static_cast<int>(st.st_uid);
}

// Device and inode together identify a directory, so another spelling or a link leading there
// matches as well. A failure at any step answers false.
bool FileOps::IsCurrentDirectory(const StrPtr& path, int charset) {
    StrBuf name;
    struct stat st;
    struct stat cwd;
    return OsName(path, charset, &name) == 0 && SysStat(name.Chars(), &st) == 0 &&
           SysStat(".", &cwd) == 0 && st.st_dev == cwd.st_dev && st.st_ino == cwd.st_ino;
}

// Hands out the errno value instead of a report; *error is 0 on success, and *status is left
// untouched on failure.
bool FileOps::StatPath(const StrPtr& path, int charset, bool noFollow, FileStatus* status,
                       int* error) {
    StrBuf name;
    struct stat st;
    int failure = OsName(path, charset, &name);
    if (failure == 0) {
        failure = noFollow ? SysLstat(name.Chars(), &st) : SysStat(name.Chars(), &st);
    }
    if (error) {
        *error = failure;
    }
    if (failure != 0) {
        return false;
    }
    ToFileStatus(st, status);
    return true;
}

// ---- symbolic links

bool FileOps::IsSymlink(const StrPtr& path, int charset) {
    StrBuf name;
    struct stat st;
    return OsName(path, charset, &name) == 0 && SysLstat(name.Chars(), &st) == 0 &&
           S_ISLNK(st.st_mode);
}

bool FileOps::ReadLink(const StrPtr& path, int charset, StrBuf* target, ErrorInfo* e) {
    // Emptied before anything can fail, so no earlier text is left behind when the name is
    // refused.
    target->Reset();
    StrBuf name;
    if (!NameOf(path, charset, &name, "readlink", e)) {
        return false;
    }
    if (const int error = SysReadlink(name.Chars(), target)) {
        Report(e, "readlink", path, error);
        return false;
    }
    return true;
}

// Only the link's own path goes through NameOf. The target is stored byte for byte, with
// backslashes as they are.
bool FileOps::MakeSymlink(const StrPtr& target, const StrPtr& path, int charset, ErrorInfo* e) {
    StrBuf name;
    if (!NameOf(path, charset, &name, "symlink", e)) {
        return false;
    }
    int error = 0;
    if (target.Len() == 0 ||
        std::memchr(target.Chars(), '\0', static_cast<size_t>(target.Len())) != nullptr) {
        error = EINVAL;  // the system would store a shorter target
    } else if (target.Len() > kMaxLinkTarget) {
        error = ENAMETOOLONG;
    } else {
        StrBuf text;
        text.AppendText(target);
        error = SysSymlink(text.Chars(), name.Chars());
    }
    if (error != 0) {
        Report(e, "symlink", path, error);
        return false;
    }
    return true;
}

// ---- directories

bool FileOps::MakeDir(const StrPtr& path, int charset, ErrorInfo* e) {
    StrBuf name;
    if (!NameOf(path, charset, &name, "mkdir", e)) {
        return false;
    }
    const int error = SysMkdir(name.Chars());
    // EEXIST counts as success whatever kind of entry already holds the name.
    if (error != 0 && error != EEXIST) {
        Report(e, "mkdir", path, error);
        return false;
    }
    return true;
}

// Makes no report: 0 is success, anything else the errno value, for the caller to judge.
int FileOps::RemoveDir(const StrPtr& path, int charset) {
    StrBuf name;
    if (const int error = OsName(path, charset, &name)) {
        return error;
    }
    return SysRmdir(name.Chars());
}

bool FileOps::ScanDir(const StrPtr& path, int charset, std::vector<StrBuf>* names, ErrorInfo* e) {
    names->clear();
    StrBuf name;
    if (!NameOf(path, charset, &name, "opendir", e)) {
        return false;
    }
    DIR* dir = nullptr;
    // The fault seam is asked directly before opendir, so an armed ReadDir error shows up as a
    // failed open.
    int error = TakeFileFault(FileOpKind::ReadDir);
    if (error == 0) {
        dir = opendir(name.Chars());
        if (!dir) {
            error = errno;
        }
    }
    if (error != 0) {
        Report(e, "opendir", path, error);
        return false;
    }
    // Closes the directory on every return below.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
    const bool unicode = CharSetApi::IsUnicodeCharset(charset) != 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so it must be zeroed before each call.
        errno = 0;
        const struct dirent* entry = readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char* n = entry->d_name;
        const int length = static_cast<int>(std::strlen(n));
        // A name holding "\" is left out because path text treats that character as a separator,
        // so the name could not be passed back. The UTF-8 test applies to Unicode charsets only.
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 ||
            std::memchr(n, '\\', static_cast<size_t>(length)) != nullptr ||
            (unicode && !IsWellFormedUtf8(n, length))) {
            continue;
        }
        names->emplace_back();
        names->back().AppendText(n, length);
    }
    if (error != 0) {
        // A list cut short by an error is never handed out.
        names->clear();
        Report(e, "readdir", path, error);
        return false;
    }
    // Directory order is arbitrary; sorting by byte value gives callers the same order each time.
    std::sort(names->begin(), names->end(), [](const StrBuf& a, const StrBuf& b) {
        return std::strcmp(a.Chars(), b.Chars()) < 0;
    });
    return true;
}
