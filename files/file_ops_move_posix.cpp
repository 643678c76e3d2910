// Removing and renaming files: retries of transient failures, and the
// replacement across file systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_faults.h"
#include "files/file_ops.h"
#include "files/os_name.h"
#include "files/sys_calls_posix.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

void SleepMilliseconds(int ms) {
    struct timespec rest = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Retries a failed call while its failure is transient, at most
// "sys.rename.max" times, "sys.rename.wait" ms apart. The final error;
// *retries counts the retries made.
template <typename Call>
int WithRetries(Call call, int* retries) {
    int error = call();
    *retries = 0;
    const int max = TunableValue(TunSysRenameMax);
    while (error != 0 && IsTransientFileError(error) && *retries < max) {
        SleepMilliseconds(TunableValue(TunSysRenameWait));
        ++*retries;
        error = call();
    }
    return error;
}

// A new name beside the system name `to` for a file made exclusively there.
void SiblingTempName(const StrBuf& to, unsigned serial, StrBuf* out) {
    out->Reset();
    const char* slash = std::strrchr(to.Chars(), '/');
    if (slash) {
        out->AppendText(to.Chars(), static_cast<int32_t>(slash - to.Chars() + 1));
    }
    char tail[64];
    std::snprintf(tail, sizeof(tail), "t%dt%u.tmp", static_cast<int>(gettid()), serial);
    out->AppendText(tail);
}

std::atomic<unsigned> tempSerial{0};

// Copies the regular file `from` into a new exclusive file beside `to`,
// with its permissions and times, synced; *temp receives its name.
int CopyToSibling(const char* from, const struct stat& st, const StrBuf& to, StrBuf* temp) {
    int in;
    if (int error = SysOpen(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, &in)) {
        return error;
    }
    int out = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        SiblingTempName(to, tempSerial.fetch_add(1) + 1, temp);
        error = SysOpen(temp->Chars(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600,
                        &out);
    }
    if (error != 0) {
        close(in);
        temp->Reset();
        return error;
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = 0;
        error = SysRead(in, buffer, sizeof(buffer), &got);
        if (error != 0 || got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            ssize_t put = 0;
            error = SysWrite(out, buffer + done, static_cast<size_t>(got - done), &put);
            if (error == 0 && put == 0) {
                error = ENOSPC;
            }
            done += put;
        }
        if (error != 0) {
            break;
        }
    }
    if (error == 0 && fchmod(out, st.st_mode & 07777) != 0) {
        error = errno;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && futimens(out, times) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = SysFsync(out);
    }
    close(in);
    const int closeError = SysClose(out);
    if (error == 0) {
        error = closeError;
    }
    if (error != 0) {
        unlink(temp->Chars());
        temp->Reset();
    }
    return error;
}

// A new symbolic link beside `to` with the target of the link `from`.
int RelinkToSibling(const char* from, const StrBuf& to, StrBuf* temp) {
    StrBuf target;
    if (int error = SysReadlink(from, &target)) {
        return error;
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        SiblingTempName(to, tempSerial.fetch_add(1) + 1, temp);
        error = SysSymlink(target.Chars(), temp->Chars());
    }
    if (error != 0) {
        temp->Reset();
    }
    return error;
}

// rename(2) cannot cross file systems: the source is copied beside the
// target and that copy renamed over it, so the target is replaced in one
// step as well. Only the moved name's content matters to the callers.
int MoveAcross(const StrBuf& from, const StrBuf& to, bool* sourceLeft, int* unlinkError) {
    struct stat st;
    if (int error = SysLstat(from.Chars(), &st)) {
        return error;
    }
    StrBuf temp;
    int error;
    if (S_ISREG(st.st_mode)) {
        error = CopyToSibling(from.Chars(), st, to, &temp);
    } else if (S_ISLNK(st.st_mode)) {
        error = RelinkToSibling(from.Chars(), to, &temp);
    } else {
        return EXDEV;
    }
    if (error != 0) {
        return error;
    }
    error = SysRename(temp.Chars(), to.Chars());
    if (error != 0) {
        unlink(temp.Chars());
        return error;
    }
    *unlinkError = SysUnlink(from.Chars());
    *sourceLeft = *unlinkError != 0;
    return 0;
}

}  // namespace

bool FileOps::Unlink(const StrPtr& path, int charset, ErrorInfo* e) {
    if (path.Len() == 0) {
        return true;
    }
    StrBuf name;
    int error = OsName(path, charset, &name);
    if (error == 0) {
        int retries;
        error = WithRetries([&] { return SysUnlink(name.Chars()); }, &retries);
    }
    if (error != 0) {
        if (e && !e->Failed()) {
            Report(e, "unlink", path, error);
        }
        return false;
    }
    return true;
}

bool FileOps::Rename(const StrPtr& from, const StrPtr& to, int charset, ErrorInfo* e) {
    StrBuf fromName;
    StrBuf toName;
    int retries = 0;
    int error = OsName(from, charset, &fromName);
    if (error == 0) {
        error = OsName(to, charset, &toName);
    }
    bool sourceLeft = false;
    int unlinkError = 0;
    if (error == 0) {
        error = WithRetries([&] { return SysRename(fromName.Chars(), toName.Chars()); }, &retries);
        if (error == EXDEV) {
            error = MoveAcross(fromName, toName, &sourceLeft, &unlinkError);
        }
    }
    if (error != 0) {
        if (e) {
            StrBuf text;
            text.AppendText("failed to rename ");
            text.AppendText(to);
            char count[32];
            std::snprintf(count, sizeof(count), " after %d attempts", retries > 0 ? retries : 1);
            text.AppendText(count);
            e->SetSystemError("rename", text.Chars(), error);
        }
        return false;
    }
    if (sourceLeft) {
        // The target holds the content; the source could not be removed.
        Report(e, "unlink", from, unlinkError);
        return false;
    }
    return true;
}
