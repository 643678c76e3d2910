// FileIOBinary: open, read, write, seek and close a descriptor.

#include "files/file_io_binary.h"

#include "files/file_ops.h"
#include "files/file_sys_platform.h"
#include "support/errors/error_info.h"

// Moves plain bytes over one descriptor. Opening chooses the flags and resets the offsets, ReadFd
// and WriteFd do the transfers and track the position, and Close settles the size, time and
// permissions. A negative fd_ is the closed state, which the transfers, Seek, Fsync and Close all
// test for. Write adds the digest on top of WriteFd, so a derived class can store changed bytes
// through WriteFd and still digest the caller's own.
FileIOBinary::~FileIOBinary() {
    CloseAndCleanUp();
}

void FileIOBinary::Open(int mode, ErrorInfo* e) {
    OpenWithFlags(mode, FileOps::OpenFlagsForMode(mode, false), true, e);
}

void FileIOBinary::OpenWithFlags(int mode, int flags, bool plainFile, ErrorInfo* e) {
    mode_ = mode;
    position_ = 0;
    written_ = 0;
    truncateAtClose_ = false;
    // A path of exactly "-" stands for a standard stream. notOwned_ then keeps Fsync and Close
    // away from the descriptor.
    if (path_.Len() == 1 && path_.Chars()[0] == '-') {
        fd_ = FileOps::OpenStandard(mode, e);
        notOwned_ = fd_ >= 0;
        return;
    }
    notOwned_ = false;
    const bool writing = (flags & FileOpenWrite) != 0;
    if (writing) {
        if (plainFile && (type_ & FileTypeExclusive)) {
            flags |= FileOpenCreate | FileOpenExclusive;
        }
        if (tempNamed_) {
            // Never write into a file someone else put at the name.
            flags |= FileOpenCreate | FileOpenExclusive | FileOpenNoFollow;
        }
        if (noFollow_) {
            flags |= FileOpenNoFollow;
        }
    }
    fd_ = FileOps::Open(path_, charset_, flags, FileOps::OpenOperation(mode), e, 0600);
    if (fd_ < 0) {
        if ((flags & FileOpenCreate) && (flags & FileOpenExclusive)) {
            ClearDeleteOnClose();  // the file belongs to someone else
        }
        return;
    }
    // From here the file is this object's own, so a later open for writing must not demand
    // exclusive creation again.
    if (writing) {
        ClearTempNamed();
    }
    // Only a truncated file is preallocated: Close cuts to written_, which would lose old content
    // kept past that point.
    if (plainFile && writing && sizeHint_ > 0 && (flags & FileOpenTruncate)) {
        if (!FileOps::Extend(fd_, sizeHint_, path_, e)) {
            return;
        }
        truncateAtClose_ = true;
    }
}

int FileIOBinary::ReadFd(char* buffer, int length, ErrorInfo* e) {
    if (fd_ < 0) {
        return 0;
    }
    const int got = FileOps::Read(fd_, buffer, length, path_, e);
    if (got > 0) {
        position_ += got;
    }
    return got;
}

bool FileIOBinary::WriteFd(const char* data, int length, ErrorInfo* e) {
    if (fd_ < 0 || length <= 0) {
        return length <= 0;
    }
    if (!FileOps::Write(fd_, data, length, path_, e)) {
        return false;
    }
    position_ += length;
    // A high-water mark, not the position: after 100 bytes, a seek to 0 and 10 more, position_ is
    // 10 and written_ stays 100.
    if (position_ > written_) {
        written_ = position_;
    }
    return true;
}

int FileIOBinary::Read(char* buffer, int length, ErrorInfo* e) {
    return ReadFd(buffer, length, e);
}

void FileIOBinary::Write(const char* data, int length, ErrorInfo* e) {
    if (WriteFd(data, length, e)) {
        DigestWritten(data, length);
    }
}

void FileIOBinary::Seek(int64_t offset, ErrorInfo* e) {
    if (fd_ >= 0 && FileOps::Seek(fd_, offset, path_, e)) {
        position_ = offset;
    }
}

void FileIOBinary::Fsync(ErrorInfo* e) {
    if (fd_ >= 0 && !notOwned_) {
        FileOps::Fsync(fd_, path_, e);
    }
}

void FileIOBinary::Close(ErrorInfo* e) {
    if (fd_ < 0) {
        return;
    }
    if (notOwned_) {
        fd_ = -1;
        notOwned_ = false;
        return;
    }
    if (type_ & FileTypeSync) {
        Fsync(e);
    }
    // With a hint of 1000 and 300 bytes written, the file is cut to 300.
    if (truncateAtClose_ && written_ < sizeHint_) {
        // Fewer bytes than the hint (gzip, converted or translated text):
        // no zeros may stay behind the content.
        FileOps::TruncateOpen(fd_, written_, path_, e);
    }
    truncateAtClose_ = false;
    // fd_ is cleared first, so the object counts as closed even if the close fails, and a second
    // Close returns at once.
    const int fd = fd_;
    fd_ = -1;
    FileOps::Close(fd, path_, e);
    if (mode_ == FileModeWrite) {
        ChmodTime(e);
        Chmod(perms_, e);
    }
}

void FileIOBinary::AbandonOnInterrupt() {
    if (fd_ >= 0 && !notOwned_) {
        InterruptClose(fd_);
        fd_ = -1;
    }
}
