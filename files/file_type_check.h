#pragma once
// FileTypeCheck: proposes a FileType for a local file the server does not
// know yet, from its status and its first bytes, under the content character
// set of the file object (0 when the server does not use Unicode).
//
// Results: 6 link, 9 missing, 5 directory, 8 special file, 11 empty, 10 not
// openable, 2 binary, 0x402 already compressed, 1 text, 12 Unicode text,
// 14 UTF-16, 15 UTF-8; the decisions on content add 0x100 for an executable
// file (0x102, 0x101, 0x10C, ...), never to 0x402, 10 or 11.

#include <cstddef>
#include <cstdint>

#include "files/file_type.h"

class FileSys;

class FileTypeCheck {
public:
    // The most bytes ever examined, whatever scan size is asked for: the
    // server sends that size, and memory follows what is actually read.
    static constexpr int64_t kScanCeiling = int64_t{16} << 20;

    // file has its path set. scan: the bytes to examine; a negative value,
    // or "filesys.binaryscan" set from outside, takes that tunable instead.
    // A file starting with a UTF-16 byte-order mark changes the object's
    // content character set to utf16-nobom (3).
    static FileType CheckType(FileSys* file, int scan);

private:
    FileTypeCheck(const char* data, size_t length, bool executable)
        : data_(reinterpret_cast<const unsigned char*>(data)),
          length_(length),
          executable_(executable) {}

    FileType Decide(FileSys* file);
    // The result for binary content.
    FileType Binary() const;
    // Whether the data starts with these bytes.
    bool StartsWith(const char* bytes, size_t count) const;
    bool ValidUtf8() const;
    // Converted to UTF-8 from charset: 1 a bad character, 0 acceptable (a
    // character cut off at the end included), -1 no converter. With
    // plausible, also 1 when fewer than one character in 40 is white space.
    int Convert(int charset, size_t room, bool plausible) const;

    const unsigned char* data_;
    size_t length_;
    bool executable_;
    bool high_ = false;     // a byte 0x80 or above
    bool nul_ = false;      // a zero byte
    bool control_ = false;  // a control byte that is not white space
};
