// The factory: the file type decides the class.

#include "files/file_io_append.h"
#include "files/file_io_apple.h"
#include "files/file_io_binary.h"
#include "files/file_io_buffer.h"
#include "files/file_io_compress.h"
#include "files/file_io_empty.h"
#include "files/file_io_symlink.h"
#include "files/file_io_unicode.h"
#include "files/file_ops.h"

// Turns a file type into an object: the masked bits choose the class, while the full type word is
// handed on, so the object still knows its modifiers. The line-end mode is worked out once up
// front and goes to the text, Unicode and append classes.
FileSys* FileSys::Create(FileType type) {
    const LineEndMode lineEnd = FileTypeLineEnd(type);
    switch (type & FileTypeFactoryMask) {
        case FileTypeText:
            return new FileIOBuffer(type, lineEnd);
        case FileTypeBinary:
            // Either bit alone selects the compressing class.
            if (type & (FileTypeCompressMark | FileTypeGzip)) {
                return new FileIOCompress(type);
            }
            return new FileIOBinary(type);
        case FileTypeSymlink:
            // Where the system has no links, the type is handled as a plain binary file instead.
            if (FileOps::SymlinksSupported()) {
                return new FileIOSymlink(type);
            }
            return new FileIOBinary(type);
        case FileTypeResource:
            return new FileIOResource(type);
        case FileTypeEmpty:
            return new FileIOEmpty(type);
        case FileTypeUnicode:
            return new FileIOUnicode(type, lineEnd);
        case FileTypeUtf16:
            return new FileIOUTF16(type, lineEnd);
        case FileTypeUtf8:
            return new FileIOUTF8(type, lineEnd);
        case FileTypeAppend | FileTypeText:
            return new FileIOAppend(type, lineEnd);
        case FileTypeApple | FileTypeText:
        case FileTypeApple | FileTypeBinary:
            return new FileIOApple(type);
        default:
            return nullptr;
    }
}
