// Content digests of file objects: MD5, Git blob ids, SHA-256.

#include "files/file_sys.h"

#include <string>
#include <vector>

#include "files/digest_hasher.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// Reads the whole file through the object, handing each chunk to sink;
// false (the error in e) when it cannot be read.
template <typename Sink>
bool ReadAll(FileSys* file, int chunk, ErrorInfo* e, Sink sink) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    file->Open(FileModeRead, err);
    if (err->Failed()) {
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (;;) {
        const int got = file->Read(buffer.data(), chunk, err);
        // Closing with a null error leaves the read failure in err as the one reported.
        if (got < 0 || err->Failed()) {
            file->Close(nullptr);
            return false;
        }
        if (got == 0) {
            break;
        }
        sink(buffer.data(), got);
    }
    // A failed close also counts as unreadable, so the caller does not finish its digest.
    file->Close(err);
    return !err->Failed();
}

}  // namespace

void FileSys::Md5Digest(StrBuf* out, ErrorInfo* e) {
    Digest(FileDigestMd5, out, e);
}

// MD5 and SHA-256 take one pass. The Git kinds hash the length ahead of the content, so it must be
// known first: the text kind reads the file once just to count the bytes the object delivers, the
// binary kind asks GetSize. An unknown kind returns with out untouched and no error.
void FileSys::Digest(int kind, StrBuf* out, ErrorInfo* e) {
    if (kind == FileDigestMd5 || kind == FileDigestSha256) {
        const bool md5 = kind == FileDigestMd5;
        DigestHasher hasher(md5 ? DigestAlgorithm::Md5 : DigestAlgorithm::Sha256);
        const int chunk = md5 ? TunableValue(TunFilesysBufsize) : 4096;
        if (ReadAll(this, chunk, e,
                    [&](const char* p, int n) { hasher.Update(p, static_cast<size_t>(n)); })) {
            hasher.Final(md5, out);
        }
        return;
    }
    if (kind != FileDigestGitText && kind != FileDigestGitBinary) {
        return;
    }
    const bool link = FileTypeBase(type_) == FileTypeSymlink;
    int64_t size = 0;
    if (kind == FileDigestGitBinary) {
        size = GetSize();
    } else if (!ReadAll(this, 4096, e, [&](const char*, int n) { size += n; })) {
        return;
    }
    if (link && kind == FileDigestGitText && size > 0) {
        --size;  // the link's content without its final "\n"
    }
    DigestHasher hasher(DigestAlgorithm::Sha1);
    const std::string header = "blob " + std::to_string(size < 0 ? 0 : size);
    // For 3 bytes of content this hashes 7 bytes: the 6 of "blob 3" and the NUL.
    hasher.Update(header.c_str(), header.size() + 1);  // with its NUL
    // Limits the second pass to the announced size. For a link read as abc plus a line end, n is 4
    // and left is 3, so the line end stays out of the hash.
    int64_t left = size;
    if (ReadAll(this, 4096, e, [&](const char* p, int n) {
            const int64_t take = n < left ? n : left;
            if (take > 0) {
                hasher.Update(p, static_cast<size_t>(take));
                left -= take;
            }
        })) {
        hasher.Final(false, out);
    }
}
