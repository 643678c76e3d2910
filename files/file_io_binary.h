#pragma once
// FileIOBinary: a file object with an open descriptor (plain bytes).
// FileIOResource is the same for resource files.
//
// A file created or truncated at Open with a size hint is preallocated to
// the hint and cut back to the bytes written at Close. An object named by
// MakeLocalTemp/MakeGlobalTemp creates its file exclusively (never through
// a link) on its first open for writing.

#include "files/file_io.h"

class FileIOBinary : public FileIO {
public:
    explicit FileIOBinary(FileType type) : FileIO(type) {}
    ~FileIOBinary() override;

    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    int Read(char* buffer, int length, ErrorInfo* e) override;
    // Syncs first with the sync bit; after mode 1 applies the stored time
    // and the permission code. A standard stream is left open.
    void Close(ErrorInfo* e) override;
    void Fsync(ErrorInfo* e) override;
    int GetFd() override { return fd_; }
    void Seek(int64_t offset, ErrorInfo* e) override;
    int64_t Tell() override { return position_; }

protected:
    // Opens with the named flags of file_ops.h. plainFile: the exclusive
    // type bit and the size hint apply (not for append logs).
    void OpenWithFlags(int mode, int flags, bool plainFile, ErrorInfo* e);
    // The descriptor's own reads and writes, without the write digest.
    int ReadFd(char* buffer, int length, ErrorInfo* e);
    bool WriteFd(const char* data, int length, ErrorInfo* e);
    bool IsOpen() const { return fd_ >= 0; }
    bool IsWriting() const { return mode_ != FileModeRead; }
    void AbandonOnInterrupt() override;

    int fd_ = -1;
    bool notOwned_ = false;  // a standard stream: never closed here
    int64_t position_ = 0;

private:
    int64_t written_ = 0;           // the highest offset written
    bool truncateAtClose_ = false;  // preallocated to the size hint
};

class FileIOResource : public FileIOBinary {
public:
    explicit FileIOResource(FileType type) : FileIOBinary(type) {}
};
