#pragma once
// The file type: a small integer the protocol carries. The low four bits are
// the base kind, then modifier bits, and the top nibble of the low 16 bits
// chooses the line end of text.

using FileType = int;

enum FileTypeBits {
    // Base kinds (type & FileTypeBaseMask).
    FileTypeBaseMask = 0x0F,
    FileTypeText = 1,
    FileTypeBinary = 2,
    FileTypeDirectory = 5,  // detection results only: no object handles them
    FileTypeSymlink = 6,
    FileTypeResource = 7,
    FileTypeSpecial = 8,
    FileTypeMissing = 9,
    FileTypeUnreadable = 10,
    FileTypeEmpty = 11,
    FileTypeUnicode = 12,
    FileTypeUtf16 = 14,
    FileTypeUtf8 = 15,

    // Modifiers.
    FileTypeAppend = 0x10,
    FileTypeExclusive = 0x20,  // opening for writing fails when the file exists
    FileTypeSync = 0x40,       // flushed to the disk before closing
    FileTypeExecutable = 0x100,
    FileTypeApple = 0x200,
    FileTypeCompressMark = 0x400,  // alone: not compressed (already compressed data)
    FileTypeGzip = 0x800,          // alone: the local file is gzip
    // Both 0x400 and 0x800: the local file is plain, the caller's stream gzip.

    // Line ends (type & FileTypeLineEndMask); anything else is CR LF.
    FileTypeLineEndMask = 0xF000,
    FileTypeLineEndLF = 0x1000,
    FileTypeLineEndCR = 0x2000,
    FileTypeLineEndAny = 0x4000,

    // The bits the factory looks at.
    FileTypeFactoryMask = 0x21F,
};

// How text line ends are translated between the caller and the disk.
enum LineEndMode {
    LineEndLF = 0,    // no translation
    LineEndCR = 1,    // CR on disk
    LineEndCRLF = 2,  // CR LF on disk
    LineEndAny = 3,   // CR, LF or CR LF read as LF; LF written
};

inline int FileTypeBase(FileType type) {
    return type & FileTypeBaseMask;
}

// Unicode text of any form (the set of the content, UTF-16, UTF-8).
inline bool FileTypeIsUnicode(FileType type) {
    const int base = FileTypeBase(type);
    return base == FileTypeUnicode || base == FileTypeUtf16 || base == FileTypeUtf8;
}

// Text a person can read and edit: plain text or Unicode text.
inline bool FileTypeIsText(FileType type) {
    return FileTypeBase(type) == FileTypeText || FileTypeIsUnicode(type);
}

inline LineEndMode FileTypeLineEnd(FileType type) {
    switch (type & FileTypeLineEndMask) {
        case FileTypeLineEndLF:
            return LineEndLF;
        case FileTypeLineEndCR:
            return LineEndCR;
        case FileTypeLineEndAny:
            return LineEndAny;
        default:
            return LineEndCRLF;
    }
}

// The compression mode: 0 none, 1 the local file is gzip, 2 the local file
// is plain and the caller's stream is gzip.
inline int FileTypeCompression(FileType type) {
    const int bits = type & (FileTypeCompressMark | FileTypeGzip);
    if (bits == FileTypeGzip) {
        return 1;
    }
    if (bits == (FileTypeCompressMark | FileTypeGzip)) {
        return 2;
    }
    return 0;
}
