// The open-mode table and the permission codes, the same on every system.

#include "files/file_ops.h"

// Turns the small numbers for open modes and permission codes into flags, message texts and
// permission bits. These are plain lookups that share no state and make no system calls, and each
// has a default for unknown numbers.
int FileOps::OpenFlagsForMode(int mode, bool append) {
    switch (mode) {
        case 0:
            return FileOpenRead;
        case 1:
        case 3:
            return append ? FileOpenWrite | FileOpenCreate | FileOpenAppend
                          : FileOpenWrite | FileOpenCreate | FileOpenTruncate;
        case 2:
            // Unlike the write modes, read/write without append does not truncate, so existing
            // content is kept.
            return append ? FileOpenReadWrite | FileOpenCreate | FileOpenAppend
                          : FileOpenReadWrite | FileOpenCreate;
        default:
            return 0;
    }
}

const char* FileOps::OpenOperation(int mode) {
    switch (mode) {
        case 0:
            return "open for read";
        case 1:
            return "open for write";
        case 2:
            return "open for read/write";
        case 3:
            return "open for untranslated write";
        default:
            return "open";
    }
}

int FileOps::PermissionMode(int code, bool executable) {
    const int start = executable ? 0700 : 0600;
    switch (code) {
        case 0:
        case 2:
            // Gives 0400, or 0500 for an executable. Codes 3 to 5 are fixed and ignore the
            // executable flag.
            return start & ~0200;  // without owner write
        case 3:
            return 0500;
        case 4:
            return 0600;
        case 5:
            return 0700;
        default:
            return start;
    }
}
