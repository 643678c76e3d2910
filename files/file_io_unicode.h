#pragma once
// FileIOUnicode: buffered text converted between UTF-8 (the caller's side)
// and the file's character set by a converter. Without a converter it is a
// FileIOBuffer. FileIOUTF16 (little-endian with a byte-order mark when
// written; either order, by the mark, when read) and FileIOUTF8 (a mark
// when "filesys.utf8bom" is set; validated when read) bring their own.

#include <memory>
#include <vector>

#include "charset/charset_cvt.h"
#include "files/file_io_buffer.h"

class FileIOUnicode : public FileIOBuffer {
public:
    FileIOUnicode(FileType type, LineEndMode lineEnd) : FileIOBuffer(type, lineEnd) {}
    ~FileIOUnicode() override;

    // Not owned; restarts its line count and its byte-order mark handling.
    void SetTranslator(CharSetCvt* translator) override;
    void Close(ErrorInfo* e) override;
    void FlushBuffer(ErrorInfo* e) override;
    int FillBuffer(ErrorInfo* e) override;

protected:
    int ReadDirect(char* out, int length, ErrorInfo* e) override;
    // Installs a converter the object owns (after a successful Open).
    void UseOwnTranslator(CharSetCvt* translator);

private:
    // Raw bytes are read ahead this much beyond a window.
    static constexpr int kRawReadAhead = 64 * 1024;

    void TranslationFailed(ErrorInfo* e);
    // Converts raw bytes, at most `window` of them, into [out, out + room),
    // reading more while fewer than a window are held. The bytes produced,
    // 0 at the end, -1 on failure.
    int ConvertRaw(char* out, int room, int window, ErrorInfo* e);

    CharSetCvt* translator_ = nullptr;
    std::unique_ptr<CharSetCvt> owned_;
    std::vector<char> raw_;
    int rawWindow_ = 0;  // what FillBuffer converts at most
    int rawStart_ = 0;   // reading: held bytes are [rawStart_, rawStart_ + rawCount_)
    int rawCount_ = 0;
};

class FileIOUTF16 : public FileIOUnicode {
public:
    FileIOUTF16(FileType type, LineEndMode lineEnd);
    void Open(int mode, ErrorInfo* e) override;
};

class FileIOUTF8 : public FileIOUnicode {
public:
    FileIOUTF8(FileType type, LineEndMode lineEnd);
    // Also takes "filesys.utf8bom" again.
    void Set(const StrPtr& path, ErrorInfo* e) override;
    using FileIOUnicode::Set;
    void Open(int mode, ErrorInfo* e) override;

private:
    void TakeBomSetting();
};
