#pragma once
// One message digest through OpenSSL's EVP interface, written out as
// hexadecimal digits. A failure of OpenSSL at any step makes Final return
// false and leaves its output alone.

#include <cstddef>
#include <memory>

class StrBuf;

enum class DigestAlgorithm { Md5, Sha1, Sha256 };

class DigestHasher {
public:
    explicit DigestHasher(DigestAlgorithm algorithm);
    ~DigestHasher();
    DigestHasher(const DigestHasher&) = delete;
    DigestHasher& operator=(const DigestHasher&) = delete;

    void Update(const void* data, size_t n);
    // Replaces out with the digest in upper- or lower-case digits and starts
    // a new digest of the same algorithm.
    bool Final(bool upper, StrBuf* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
