#pragma once
// FileIOSymlink: a symbolic link whose content is its target. Reading gives
// the target and "\n"; what is written up to the first "\n" becomes the
// target of a new link at Close (an existing name fails: links are replaced
// by writing a temporary one and renaming it). Targets are byte-exact.

#include "files/file_io.h"

class FileIOSymlink : public FileIO {
public:
    explicit FileIOSymlink(FileType type) : FileIO(type) {}
    ~FileIOSymlink() override;

    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    int Read(char* buffer, int length, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;
    int StatModTime() override;
    void Chmod(int, ErrorInfo*) override {}

    // The most a written value may hold.
    static constexpr int kMaxValue = 64 * 1024;

private:
    StrBuf value_;
    int offset_ = 0;
    bool open_ = false;
};
