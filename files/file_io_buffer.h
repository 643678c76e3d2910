#pragma once
// FileIOBuffer: buffered text with line ends translated between the caller
// (LF) and the disk (LF, CR, CR LF, or any of them on input). The local file
// may be gzip (0x800); a gzip stream for the caller (0x400|0x800) is refused.
//
// The buffer has the configured size ("filesys.bufsize", or SetBufferSize)
// for reading, so ReadLine splits lines there; writing buffers at least
// kWriteBuffer bytes. A Read with room for a whole buffer or more bypasses
// the buffer: the bytes land in the caller's memory and are translated there.

#include <vector>

#include "files/file_io_compress.h"

class FileIOBuffer : public FileIOCompress {
public:
    // The least a writing object buffers, whatever the configured size.
    static constexpr int kWriteBuffer = 64 * 1024;

    FileIOBuffer(FileType type, LineEndMode lineEnd);
    ~FileIOBuffer() override;

    // Only while closed.
    void SetBufferSize(int bytes) override;
    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    int Read(char* buffer, int length, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;
    int ReadLine(StrBuf* out, ErrorInfo* e) override;
    void Seek(int64_t offset, ErrorInfo* e) override;
    int64_t Tell() override;

    // Writes the buffered output.
    virtual void FlushBuffer(ErrorInfo* e);
    // Refills the input buffer; the bytes buffered, 0 at the end, -1 on
    // failure.
    virtual int FillBuffer(ErrorInfo* e);

    LineEndMode GetLineEnd() const { return lineEnd_; }

protected:
    void ResetBuffers();
    // For a Read with room for a whole buffer: the bytes FillBuffer would
    // buffer, line ends not yet translated, straight into out; 0 at the end,
    // -1 on failure.
    virtual int ReadDirect(char* out, int length, ErrorInfo* e);
    // Flushes until nothing is buffered or no progress is made.
    void FlushAll(ErrorInfo* e);

    LineEndMode lineEnd_;
    int bufferSize_;  // the configured size
    std::vector<char> buffer_;
    int readPos_ = 0;
    int inCount_ = 0;   // buffered input not yet handed out
    int outCount_ = 0;  // buffered output

private:
    // Translates the n bytes at p in place; returns the bytes kept. A CR
    // ending them in CR LF mode is held back until the next byte is known.
    int TranslateInPlace(char* p, int n);

    bool crPending_ = false;  // CR LF mode: a CR ended the buffer
    bool skipLF_ = false;     // an LF next belongs to a CR already handled
    bool lfOwed_ = false;     // CR LF mode: the LF of a pair waits for room
};
