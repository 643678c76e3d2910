// The content-independent part of the file objects: construction and
// interrupt clean-up, paths and their flags, the owner and mode check, the
// unbuffered ReadLine.

#include "files/file_sys.h"

#include "charset/charset_api.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys_platform.h"
#include "files/file_write_digest.h"
#include "files/os_name.h"
#include "files/path_sys.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/messages/msg_os.h"
#include "support/tunables/tunable_table.h"

// Ties the life of a file object to the interrupt registry and keeps its path in the forms other
// calls need. Construction registers OnInterrupt; either CloseAndCleanUp or the destructor
// deregisters it, with cleanedUp_ making sure this happens once. Set derives the path flags and
// prepares the system name that OnInterrupt later uses to remove a delete-on-close file.
FileSys::FileSys(FileType type)
    : type_(type), charset_(FileNameCharset), contentCharset_(FileNameCharset) {
    InterruptRegistry::Instance().Register(&FileSys::OnInterrupt, this);
}

FileSys::~FileSys() {
    if (!cleanedUp_) {
        // A class that holds nothing open (the derived ones that do clean
        // up in their own destructors).
        cleanedUp_ = true;
        InterruptRegistry::Instance().Deregister(this);
    }
}

void FileSys::CloseAndCleanUp() {
    if (cleanedUp_) {
        return;
    }
    // Set before the work, so a repeated call, or the destructor running afterwards, does nothing
    // more.
    cleanedUp_ = true;
    InterruptRegistry::Instance().Deregister(this);
    Close(nullptr);
    // Unlink follows Close because Windows may refuse to delete a file that is still open.
    if (deleteOnClose_) {
        Unlink(nullptr);
    }
}

void FileSys::OnInterrupt(void* self) {
    FileSys* file = static_cast<FileSys*>(self);
    file->AbandonOnInterrupt();
    if (file->deleteOnClose_) {
        InterruptUnlink(file->systemName_.Chars());
    }
}

// Adds flag bits without clearing earlier ones. The result reports only whether the charset is
// Unicode, not whether the path is long.
bool FileSys::ComputePathFlags(const StrPtr& path) {
    const int lfn = TunableValue(TunFilesysWindowsLfn);
    if (lfn != 0) {
        const char* p = path.Chars();
        const int n = path.Len();
        bool isLong;
        if (n > 0 && (p[0] == '/' || p[0] == '\\' || (n > 1 && p[1] == ':'))) {
            isLong = lfn == 10 || n >= 256;
        } else {
            // A relative path counts together with the working directory: 200 characters under a
            // directory of 60 give 260, which is long. A setting of 10 makes it long at any
            // length.
            isLong = lfn == 10 || n + WorkingDirectoryLength() >= 256;
        }
        if (isLong) {
            pathFlags_ |= FilePathLong;
            if (PathSys::IsUNC(path)) {
                pathFlags_ |= FilePathUNC;
            }
        }
    }
    const bool unicode = CharSetApi::IsUnicodeCharset(charset_) != 0;
    if (unicode) {
        pathFlags_ |= FilePathUnicode;
    }
    return unicode;
}

void FileSys::Set(const StrPtr& path, ErrorInfo* e) {
    if (path.Len() == 0 || path.Chars()[0] != '-') {
        ComputePathFlags(path);
    }
    // Any path flag, even the Unicode one alone, bypasses this limit. The path is stored despite
    // the error, so callers must check e.
    if (e != nullptr && pathFlags_ == 0 && path.Len() > kWindowsPathLimit) {
        e->SetMessage(MsgOs::FilenameTooLong)
            .AddArg(path)
            .AddArg(int64_t{path.Len()})
            .AddArg(int64_t{kWindowsPathLimit});
    }
    path_.AssignText(path);
    tempNamed_ = false;
    StoreSystemName();
}

void FileSys::Set(const StrPtr& path) {
    if (path.Len() == 0 || path.Chars()[0] != '-') {
        ComputePathFlags(path);
    }
    path_.AssignText(path);
    tempNamed_ = false;
    StoreSystemName();
}

void FileSys::StoreSystemName() {
    // Made now so that the interrupt callback needs no allocation.
    if (OsName(path_, charset_, &systemName_) != 0) {
        // A failed conversion must not leave the previous path's name for OnInterrupt to delete.
        systemName_.Reset();
    }
}

void FileSys::StatModTimeHP(int64_t* seconds, int32_t* nanoseconds) {
    *seconds = 0;
    *nanoseconds = 0;
}

void FileSys::ChmodTime(int64_t, int32_t, ErrorInfo*) {}

bool FileSys::HasOnlyPerms(int code) {
    FileStatus status;
    const int fd = GetFd();
    const bool known = fd >= 0 ? FileOps::StatOpen(fd, &status, path_, nullptr)
                               : FileOps::StatPath(path_, charset_, noFollow_, &status);
    const bool executable = (type_ & FileTypeExecutable) != 0;
    // When the lookup failed, status is not examined and the answer is false.
    return known && OwnedWithExactMode(status, FileOps::PermissionMode(code, executable));
}

void FileSys::DigestWritten(const char* data, int length) {
    if (digest_ != nullptr && length > 0) {
        digest_->Update(data, length);
    }
}

// Returns 1 for a line ended by a newline, which is dropped, and 0 when nothing could be read.
// Text cut short by end of file, a read error or the limit gives -1 and stays in out. With a limit
// of 4, "abcd" gives -1 before its newline is read.
int FileSys::ReadLine(StrBuf* out, ErrorInfo* e) {
    out->Reset();
    const int limit = TunableValue(TunFilesysBufsize);
    int result = -1;
    while (out->Len() < limit) {
        char c;
        if (Read(&c, 1, e) <= 0) {
            result = out->Len() > 0 ? -1 : 0;
            break;
        }
        if (c == '\n') {
            result = 1;
            break;
        }
        out->AddChar(c);
    }
    out->TerminateNul();
    return result;
}
