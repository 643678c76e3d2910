/*
 * Computes an MD5 digest over data fed in pieces, keeping the hasher in a private state struct.
 * Final clears the output before the hasher fills it.
 */
#include "files/file_write_digest.h"

#include "files/digest_hasher.h"
#include "support/strings/str_buf.h"

struct FileWriteDigest::State {
    DigestHasher md5{DigestAlgorithm::Md5};
};

FileWriteDigest::FileWriteDigest() : state_(new State) {}

FileWriteDigest::~FileWriteDigest() = default;

void FileWriteDigest::Update(const char* data, int length) {
    // Skips empty and negative lengths; cast to size_t, a negative one would become huge.
    if (length > 0) {
        state_->md5.Update(data, static_cast<size_t>(length));
    }
}

void FileWriteDigest::Final(StrBuf* out) {
    out->Reset();
    state_->md5.Final(true, out);
}
