/*
 * Feeds bytes to an OpenSSL digest context and writes the finished digest as hexadecimal text. The
 * constructor readies the context, Update adds data, and Final writes the digits and readies the
 * context again, so one object can serve a series of digests. They share one ok flag: after a
 * failed step it stays false and the later steps skip OpenSSL.
 */
#include "files/digest_hasher.h"

#include <openssl/evp.h>

#include "support/strings/str_buf.h"

namespace {

struct MdContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

const EVP_MD* Algorithm(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Md5:
            return EVP_md5();
        case DigestAlgorithm::Sha1:
            return EVP_sha1();
        case DigestAlgorithm::Sha256:
            break;
    }
    return EVP_sha256();
}

void AppendHex(const unsigned char* bytes, unsigned int n, bool upper, StrBuf* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned int i = 0; i < n; ++i) {
        // The high half of the byte goes first: 0x3A gives '3' and then 'A', or 'a' in lower case.
        out->AddChar(digits[bytes[i] >> 4]);
        out->AddChar(digits[bytes[i] & 0xF]);
    }
    out->TerminateNul();
}

}  // namespace

struct DigestHasher::State {
    MdContext ctx;
    const EVP_MD* md;
    bool ok;
};

DigestHasher::DigestHasher(DigestAlgorithm algorithm)
    : state_(new State{MdContext(EVP_MD_CTX_new()), Algorithm(algorithm), false}) {
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), state_->md, nullptr) == 1;
}

DigestHasher::~DigestHasher() = default;

void DigestHasher::Update(const void* data, size_t n) {
    state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx.get(), data, n) == 1;
}

bool DigestHasher::Final(bool upper, StrBuf* out) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    state_->ok = state_->ok && EVP_DigestFinal_ex(state_->ctx.get(), md, &n) == 1;
    if (!state_->ok) {
        return false;
    }
    out->Reset();
    AppendHex(md, n, upper, out);
    // The digest just written stays valid when this restart fails; the failure shows as false from
    // the next Final.
    state_->ok = EVP_DigestInit_ex(state_->ctx.get(), state_->md, nullptr) == 1;
    return true;
}
