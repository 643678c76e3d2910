// Content digests of file objects (MD5, Git blob ids, SHA-256) and the
// write digest, through OpenSSL's EVP interface.

#include "file_digest.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "errors/error_info.h"
#include "file_sys.h"
#include "tunables/tunable_table.h"

namespace {

struct MdContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

void AppendHex(const unsigned char* bytes, unsigned int n, bool upper, StrBuf* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned int i = 0; i < n; ++i) {
        out->AddChar(digits[bytes[i] >> 4]);
        out->AddChar(digits[bytes[i] & 0xF]);
    }
    out->TerminateNul();
}

// A digest of one algorithm; false when OpenSSL fails.
class Hasher {
public:
    explicit Hasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
    }
    void Update(const void* data, size_t n) {
        ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, n) == 1;
    }
    bool Final(bool upper, StrBuf* out) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        ok_ = ok_ && EVP_DigestFinal_ex(ctx_.get(), md, &n) == 1;
        if (ok_) {
            out->Reset();
            AppendHex(md, n, upper, out);
        }
        return ok_;
    }

private:
    MdContext ctx_;
    bool ok_;
};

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
        if (got < 0 || err->Failed()) {
            file->Close(nullptr);
            return false;
        }
        if (got == 0) {
            break;
        }
        sink(buffer.data(), got);
    }
    file->Close(err);
    return !err->Failed();
}

}  // namespace

struct FileWriteDigest::State {
    MdContext ctx;
};

FileWriteDigest::FileWriteDigest() : state_(new State{MdContext(EVP_MD_CTX_new())}) {
    if (state_->ctx) {
        EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr);
    }
}

FileWriteDigest::~FileWriteDigest() = default;

void FileWriteDigest::Update(const char* data, int length) {
    if (state_->ctx && length > 0) {
        EVP_DigestUpdate(state_->ctx.get(), data, static_cast<size_t>(length));
    }
}

void FileWriteDigest::Final(StrBuf* out) {
    out->Reset();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (state_->ctx && EVP_DigestFinal_ex(state_->ctx.get(), md, &n) == 1) {
        AppendHex(md, n, true, out);
        EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr);
    }
}

void FileSys::Md5Digest(StrBuf* out, ErrorInfo* e) {
    Digest(FileDigestMd5, out, e);
}

void FileSys::Digest(int kind, StrBuf* out, ErrorInfo* e) {
    if (kind == FileDigestMd5 || kind == FileDigestSha256) {
        const bool md5 = kind == FileDigestMd5;
        Hasher hasher(md5 ? EVP_md5() : EVP_sha256());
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
    Hasher hasher(EVP_sha1());
    const std::string header = "blob " + std::to_string(size < 0 ? 0 : size);
    hasher.Update(header.c_str(), header.size() + 1);  // with its NUL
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
