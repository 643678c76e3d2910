#pragma once
// FileIOEmpty: the placeholder of an empty file. Nothing is read, written or
// changed; it never exists.

#include "files/file_ops.h"
#include "files/file_sys.h"

class FileIOEmpty : public FileSys {
public:
    explicit FileIOEmpty(FileType type) : FileSys(type) {}

    void Open(int, ErrorInfo*) override {}
    void Write(const char*, int, ErrorInfo*) override {}
    int Read(char*, int, ErrorInfo*) override { return 0; }
    void Close(ErrorInfo*) override {}
    int Stat() override { return FileStatEmpty; }
    int StatModTime() override { return 0; }
    void Truncate(int64_t, ErrorInfo*) override {}
    void Truncate(ErrorInfo*) override {}
    void Unlink(ErrorInfo* = nullptr) override {}
    void Rename(FileSys*, ErrorInfo*) override {}
    void Chmod(int, ErrorInfo*) override {}
    void ChmodTime(ErrorInfo*) override {}
    using FileSys::ChmodTime;
};
