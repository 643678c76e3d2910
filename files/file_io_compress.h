#pragma once
// FileIOCompress: a binary file that may be gzip. Compression mode 1: the
// local file is gzip and the caller sees plain bytes; mode 2: the local file
// is plain and the caller's stream is gzip; mode 0: plain both ways.

#include <memory>
#include <vector>

#include "files/file_io_binary.h"

class Gzip;

class FileIOCompress : public FileIOBinary {
public:
    explicit FileIOCompress(FileType type);
    ~FileIOCompress() override;

    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    int Read(char* buffer, int length, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;
    // Only without compression.
    void Seek(int64_t offset, ErrorInfo* e) override;

protected:
    // Reads and writes through the compression, without the write digest.
    int CompressRead(char* buffer, int length, ErrorInfo* e);
    bool CompressWrite(const char* data, int length, ErrorInfo* e);
    // Ends the stream and closes the descriptor (FileIOBinary::Close).
    void CompressClose(ErrorInfo* e);
    void OpenCompressed(int mode, int flags, bool plainFile, ErrorInfo* e);

    int compression_;

private:
    bool FlushIo(ErrorInfo* e);

    std::unique_ptr<Gzip> gzip_;
    std::vector<char> io_;
    int ioStart_ = 0;  // reading: unread bytes are [ioStart_, ioEnd_)
    int ioEnd_ = 0;    // writing: bytes to write are [0, ioEnd_)
    bool eof_ = false;
};
