// FileIOAppend: appending under the lock shared with other writers.

#include "files/file_io_append.h"

#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/file_top_lock.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

FileIOAppend::~FileIOAppend() {
    // Once a base destructor runs, virtual calls no longer reach this class, so the clean-up has
    // to start here.
    CloseAndCleanUp();
}

void FileIOAppend::Open(int mode, ErrorInfo* e) {
    ResetBuffers();
    compression_ = 0;
    OpenCompressed(mode, FileOps::OpenFlagsForMode(mode, true), false, e);
}

void FileIOAppend::Write(const char* data, int length, ErrorInfo* e) {
    if (length <= 0 || !IsOpen()) {
        return;
    }
    const char* out = data;
    int outLength = length;
    // Declared outside the branch because out may point into it until WriteFd is done.
    std::string text;
    if (mode_ == FileModeWrite || mode_ == FileModeReadWrite) {
        text.reserve(static_cast<size_t>(length) + 16);
        for (int i = 0; i < length; ++i) {
            if (data[i] == '\n') {
                // The text "a\nb\n" of 4 bytes goes out as 6.
                text.push_back('\r');
            }
            text.push_back(data[i]);
        }
        out = text.data();
        outLength = static_cast<int>(text.size());
    }
    // The lock is taken after the translation, so other writers wait only for the write itself.
    FileTopLock lock;
    if (!notOwned_ && !lock.Lock(fd_, true, path_, e)) {
        return;
    }
    const bool ok = WriteFd(out, outLength, e);
    if (lock.Held()) {
        // After a failed write the unlock gets no ErrorInfo, so the write's error stays the one
        // reported.
        lock.Unlock(path_, ok ? e : nullptr);
    }
    if (ok) {
        // The digest covers the caller's bytes, with LF alone, and not the CR LF on disk.
        DigestWritten(data, length);
    }
}

int64_t FileIOAppend::GetSize() {
    if (!IsOpen() || notOwned_) {
        return FileIO::GetSize();
    }
    FileTopLock lock;
    // Under the shared lock the size is not taken in the middle of another writer's append. If the
    // lock cannot be had, the size by path has to do.
    if (!lock.Lock(fd_, false, path_, nullptr)) {
        return FileIO::GetSize();
    }
    return FileOps::Size(fd_);
}

void FileIOAppend::Rename(FileSys* target, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    // The lock must be held on the descriptor that is read and truncated:
    // closing any other descriptor of this file would end it.
    int fd = IsOpen() && !notOwned_ ? fd_ : -1;
    const bool ownDescriptor = fd < 0;
    if (ownDescriptor) {
        fd = FileOps::Open(path_, charset_, FileOpenReadWrite | (noFollow_ ? FileOpenNoFollow : 0),
                           FileOps::OpenOperation(FileModeReadWrite), err);
        if (fd < 0) {
            return;
        }
    }
    {
        FileTopLock lock;
        if (lock.Lock(fd, true, path_, err)) {
            target->SetPerms(0);
            // The bytes on disk go over as they are: another log takes them
            // untranslated.
            const bool log = dynamic_cast<FileIOAppend*>(target) != nullptr;
            // In FileModeWrite another log would put a second CR before each LF of text that
            // already has CR LF.
            target->Open(log ? FileModeUntranslatedWrite : FileModeWrite, err);
            // An open descriptor may stand anywhere in the file, so the copy first goes back to
            // the start.
            if (!err->Failed() && FileOps::Seek(fd, 0, path_, err)) {
                std::vector<char> chunk(static_cast<size_t>(TunableValue(TunFilesysBufsize)));
                for (;;) {
                    const int got =
                        FileOps::Read(fd, chunk.data(), static_cast<int>(chunk.size()), path_, err);
                    if (got <= 0) {
                        break;
                    }
                    target->Write(chunk.data(), got, err);
                    if (err->Failed()) {
                        break;
                    }
                }
            }
            target->Close(err);
            // The log is emptied only after the target has closed without an error. A failed read,
            // write or close leaves the whole content here.
            if (!err->Failed()) {
                FileOps::TruncateOpen(fd, 0, path_, err);
            }
            lock.Unlock(path_, err->Failed() ? nullptr : err);
        }
    }
    // The close comes after the lock's scope has ended, and a descriptor that belongs to the open
    // object is left open.
    if (ownDescriptor) {
        FileOps::Close(fd, path_, nullptr);
    }
}

void FileIOAppend::Close(ErrorInfo* e) {
    mode_ = FileModeRead;  // no time or permissions for a log
    FileIOBuffer::Close(e);
}
