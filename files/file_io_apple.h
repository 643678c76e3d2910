#pragma once
// FileIOApple: Apple two-file storage. The caller's stream is AppleSingle or
// AppleDouble; on disk the data fork is the file at the path and every other
// entry is kept in the AppleDouble header file "%" + name beside it. Reading
// gives an AppleSingle stream of both.

#include <memory>
#include <string>

#include "files/apple_double.h"
#include "files/file_io.h"

class FileIOBinary;

class FileIOApple : public FileIO, private AppleSink {
public:
    explicit FileIOApple(FileType type);
    ~FileIOApple() override;

    void Set(const StrPtr& path, ErrorInfo* e) override;
    void Set(const StrPtr& path) override;
    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    int Read(char* buffer, int length, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;

    int Stat() override;
    int StatModTime() override;
    void Truncate(int64_t, ErrorInfo*) override {}
    void Truncate(ErrorInfo* e) override;
    void Unlink(ErrorInfo* e = nullptr) override;
    void Rename(FileSys* target, ErrorInfo* e) override;
    void Chmod(int code, ErrorInfo* e) override;
    void ChmodTime(ErrorInfo* e) override;
    void ChmodTime(int64_t seconds, int32_t nanoseconds, ErrorInfo* e) override;
    using FileIO::ChmodTime;
    bool HasOnlyPerms(int code) override;

    const StrBuf& HeaderPath() const { return headerPath_; }

private:
    // AppleSink: the splitter's pieces while writing.
    bool Start(const std::vector<AppleEntry>& others, ErrorInfo* e) override;
    bool DataFork(const char* data, int length, ErrorInfo* e) override;
    bool Other(const char* data, int length, ErrorInfo* e) override;

    void SetBoth(const StrPtr& path);
    void Forward(FileIOBinary* file);

    std::unique_ptr<FileIOBinary> data_;
    std::unique_ptr<FileIOBinary> header_;
    StrBuf headerPath_;
    std::unique_ptr<AppleSplitter> splitter_;
    bool open_ = false;
    // Reading: the AppleSingle header with every entry but the data fork,
    // then the data file up to its size at Open.
    std::string prefix_;
    size_t prefixAt_ = 0;
    int64_t dataLeft_ = 0;
};
