#pragma once
// FileIOAppend: a text log that several writers, in this and other
// processes, append to. Each Write goes straight to the descriptor under the
// exclusive append lock; in open modes 1 and 2 LF is written as CR LF (the
// text mode of the platform this format comes from), mode 3 is untranslated.
// Reads are those of FileIOBuffer.

#include "files/file_io_buffer.h"

class FileIOAppend : public FileIOBuffer {
public:
    FileIOAppend(FileType type, LineEndMode lineEnd) : FileIOBuffer(type, lineEnd) {}
    ~FileIOAppend() override;

    void Open(int mode, ErrorInfo* e) override;
    void Write(const char* data, int length, ErrorInfo* e) override;
    // Under the shared append lock.
    int64_t GetSize() override;
    // Copies the content to target (read-only) and empties this file, all
    // under the exclusive lock, so no line appended meanwhile is lost.
    void Rename(FileSys* target, ErrorInfo* e) override;
    // No time or permissions are applied.
    void Close(ErrorInfo* e) override;
};
