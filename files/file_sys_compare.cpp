// Comparing, copying and forced permission changes between file objects.

#include <cstring>
#include <memory>
#include <vector>

#include "files/file_ops.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// Reads until length bytes are there or the file ends; -1 on failure.
int ReadFull(FileSys* file, char* buffer, int length, ErrorInfo* e) {
    int total = 0;
    while (total < length) {
        const int got = file->Read(buffer + total, length - total, e);
        if (got < 0 || e->Failed()) {
            return -1;
        }
        // The end of the file is no failure: the caller gets the short count, and 0 on the next
        // round.
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

}  // namespace

// Reads both files chunk by chunk in step and stops at the first difference. With a chunk of 4096,
// two equal files of 5000 bytes take three rounds of 4096, 904 and 0 bytes, and the round of 0
// ends the loop with false. A file that was opened is closed again on the way out.
bool FileSys::Compare(FileSys* a, FileSys* b, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    a->Open(FileModeRead, err);
    if (err->Failed()) {
        return true;  // unreadable: never reported as equal
    }
    b->Open(FileModeRead, err);
    if (err->Failed()) {
        a->Close(nullptr);
        return true;
    }
    const int chunk = TunableValue(TunFilesysBufsize);
    std::vector<char> bufA(static_cast<size_t>(chunk));
    std::vector<char> bufB(static_cast<size_t>(chunk));
    bool differ = false;
    for (;;) {
        // Whole chunks from both, so that short reads do not look like a
        // difference.
        const int gotA = ReadFull(a, bufA.data(), chunk, err);
        // After a failure on a, b is not read, so err keeps the first error.
        const int gotB = gotA < 0 ? -1 : ReadFull(b, bufB.data(), chunk, err);
        if (gotA < 0 || gotB < 0) {
            differ = true;
            break;
        }
        // The counts are compared first, so memcmp only runs over bytes that both buffers
        // received.
        if (gotA != gotB || std::memcmp(bufA.data(), bufB.data(), static_cast<size_t>(gotA))) {
            differ = true;
            break;
        }
        if (gotA == 0) {
            break;
        }
    }
    a->Close(nullptr);
    b->Close(nullptr);
    return differ;
}

void FileSys::Copy(FileSys* source, FileSys* target, int code, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    source->Open(FileModeRead, err);
    if (err->Failed()) {
        return;
    }
    // Set before Open, because Close applies the stored code once the writing is done.
    target->SetPerms(code);
    target->Open(FileModeWrite, err);
    if (err->Failed()) {
        source->Close(nullptr);
        return;
    }
    const int chunk = TunableValue(TunFilesysBufsize);
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (;;) {
        const int got = source->Read(buffer.data(), chunk, err);
        if (got <= 0 || err->Failed()) {
            break;
        }
        target->Write(buffer.data(), got, err);
        if (err->Failed()) {
            break;
        }
    }
    source->Close(nullptr);
    // Closed into err, unlike the source: a failed close may mean lost data, so it must fail the
    // copy and skip the Chmod.
    target->Close(err);
    if (!err->Failed()) {
        target->Chmod(code, err);
    }
}

// The copy's own errors go to work, so the caller sees either the first Chmod error or, once the
// copy has been renamed over the path, an emptied err.
void FileSys::ForceChmod(int code, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    Chmod(code, err);
    if (!err->Failed()) {
        return;
    }
    std::unique_ptr<FileSys> copy(Create(type_));
    if (!copy) {
        return;
    }
    copy->SetNoFollow(noFollow_);
    // If Copy or Rename fails, destroying the object removes the half-made copy.
    copy->SetDeleteOnClose();
    copy->MakeLocalTemp(path_);
    ErrorInfo work;
    Copy(this, copy.get(), code, &work);
    if (!work.Failed()) {
        copy->Rename(this, &work);
    }
    if (!work.Failed()) {
        err->MakeEmpty();
    }
}

bool FileSys::FileExists(const StrPtr& path) {
    std::unique_ptr<FileSys> file(Create(FileTypeBinary));
    file->Set(path);
    return (file->Stat() & FileStatExists) != 0;
}
