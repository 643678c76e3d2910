#pragma once
// MD5 over the bytes a caller writes into a file object (SetWriteDigest).

#include <memory>

class StrBuf;

class FileWriteDigest {
public:
    FileWriteDigest();
    ~FileWriteDigest();
    FileWriteDigest(const FileWriteDigest&) = delete;
    FileWriteDigest& operator=(const FileWriteDigest&) = delete;

    void Update(const char* data, int length);
    // 32 upper-case hexadecimal digits; the accumulator starts again.
    void Final(StrBuf* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
