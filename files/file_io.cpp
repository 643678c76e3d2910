// FileIO: path operations of the file objects.

#include "files/file_io.h"

#include <climits>

#include "files/file_ops.h"
#include "support/errors/error_info.h"

int FileIO::Stat() {
    return FileOps::Stat(path_, charset_);
}

int FileIO::StatModTime() {
    const int64_t t = FileOps::ModTime(path_, charset_);
    // A time outside the range of int is held at the nearest limit instead of wrapping: with a
    // 32-bit int, 2147483648 comes back as 2147483647.
    if (t > INT_MAX) {
        return INT_MAX;
    }
    return t < INT_MIN ? INT_MIN : static_cast<int>(t);
}

void FileIO::StatModTimeHP(int64_t* seconds, int32_t* nanoseconds) {
    *nanoseconds = 0;
    *seconds = FileOps::ModTime(path_, charset_, nanoseconds);
}

void FileIO::Truncate(int64_t size, ErrorInfo* e) {
    FileOps::Truncate(path_, charset_, size, noFollow_, e);
}

void FileIO::Truncate(ErrorInfo* e) {
    FileOps::Truncate(path_, charset_, 0, noFollow_, e);
}

void FileIO::Unlink(ErrorInfo* e) {
    FileOps::Unlink(path_, charset_, e);
}

int FileIO::PermissionMode(int code) const {
    return FileOps::PermissionMode(code, (type_ & FileTypeExecutable) != 0);
}

void FileIO::Chmod(int code, ErrorInfo* e) {
    // chmod(2) follows links, so going on could change the file that the link points to.
    if (FileTypeBase(type_) == FileTypeSymlink) {
        return;
    }
    FileOps::Chmod(path_, charset_, PermissionMode(code), noFollow_, e);
}

void FileIO::ChmodTime(ErrorInfo* e) {
    // 0 means that no time was set and leaves the file alone; a real time of 0 needs the overload
    // that takes seconds.
    if (modTime_ != 0) {
        ChmodTime(int64_t{modTime_}, 0, e);
    }
}

void FileIO::ChmodTime(int64_t seconds, int32_t nanoseconds, ErrorInfo* e) {
    FileOps::SetModTime(path_, charset_, seconds, nanoseconds, TimesNoFollow(), e);
}

int FileIO::GetOwner() {
    return FileOps::GetOwner(path_, charset_);
}

int64_t FileIO::GetSize() {
    return FileOps::GetSize(path_, charset_);
}

void FileIO::Rename(FileSys* target, ErrorInfo* e) {
    ErrorInfo local;
    // The steps below decide by this object whether to go on, so a caller's null is replaced by a
    // local one.
    ErrorInfo* err = e != nullptr ? e : &local;
    Chmod(1, err);
    if (err->Failed()) {
        return;
    }
    // The target is never unlinked or made writable first (rename(2)
    // replaces it in one step), so a failure leaves it exactly as it was.
    if (!FileOps::Rename(path_, *target->Name(), charset_, err)) {
        return;
    }
    // The file now lies at the target's path, so this object's permission code is applied through
    // the target.
    target->SetPerms(perms_);
    target->Chmod(perms_, err);
    // The old path no longer names this object's file; a delete on close would hit whatever is
    // created there next.
    ClearDeleteOnClose();
}
