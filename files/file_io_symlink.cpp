// FileIOSymlink: link targets as file content.

#include "files/file_io_symlink.h"

#include <cerrno>
#include <cstring>

#include "files/file_ops.h"
#include "support/errors/error_info.h"

// Holds a link's target in memory as if it were file content. Open for read loads the target and a
// newline, and Read hands the bytes out from a moving offset; in other modes Write only gathers
// bytes, and the link is not made until Close. The open flag ties these together, so a failed read
// open or a second Close creates nothing.
FileIOSymlink::~FileIOSymlink() {
    CloseAndCleanUp();
}

void FileIOSymlink::Open(int mode, ErrorInfo* e) {
    mode_ = mode;
    value_.Reset();
    offset_ = 0;
    open_ = true;
    if (mode == FileModeRead) {
        if (!FileOps::ReadLink(path_, charset_, &value_, e)) {
            open_ = false;
            return;
        }
        value_.AppendText("\n", 1);
    }
}

void FileIOSymlink::Write(const char* data, int length, ErrorInfo* e) {
    if (length <= 0) {
        return;
    }
    // Comparing with the room left avoids the overflow that adding the two lengths could cause. A
    // piece that doesn't fit is refused whole, never cut.
    if (length > kMaxValue - value_.Len()) {
        // The server decides the amount: keep memory bounded.
        if (e != nullptr) {
            e->SetSystemError("symlink", path_.Chars(), ENAMETOOLONG);
        }
        return;
    }
    value_.AppendText(data, length);
    DigestWritten(data, length);
}

int FileIOSymlink::Read(char* buffer, int length, ErrorInfo*) {
    int n = value_.Len() - offset_;
    if (n > length) {
        n = length;
    }
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, value_.Chars() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
}

void FileIOSymlink::Close(ErrorInfo* e) {
    if (!open_) {
        return;
    }
    open_ = false;
    if (mode_ != FileModeRead && value_.Len() > 0) {
        // Only the first line counts: "a/b\nrest" gives n = 3 and the target "a/b". Without a
        // newline the whole value is the target, and a leading newline gives n = 0 and no link.
        const char* nl = static_cast<const char*>(std::memchr(value_.Chars(), '\n', value_.Len()));
        const int32_t n = nl ? static_cast<int32_t>(nl - value_.Chars()) : value_.Len();
        if (n > 0) {
            FileOps::MakeSymlink(StrPtr(value_.Chars(), n), path_, charset_, e);
            tempNamed_ = false;
        }
    }
    value_.Reset();
    offset_ = 0;
}

int FileIOSymlink::StatModTime() {
    const int t = FileIO::StatModTime();
    return t < 0 ? 0 : t;
}
