/*
 * Makes digests and scrambles passwords with a keystream built 16 bytes at a time. Scrambling and
 * unscrambling share ApplyKeystream, because a second XOR with the same bytes undoes the first;
 * key and salt must therefore be the same, and in the same roles, both times.
 */
#include "client/password_scramble.h"

#include <cstring>
#include <string>

#include "files/digest_hasher.h"
#include "support/strings/text_ops.h"

namespace {

// Key bytes for the block-th 16 bytes.
void KeyBlock(const StrPtr& key, const StrPtr& salt, int block, unsigned char out[16]) {
    // For key "ab", salt "c" and block 0 the digest covers "ab:c:0".
    DigestHasher md5(DigestAlgorithm::Md5);
    md5.Update(key.Chars(), static_cast<size_t>(key.Len()));
    md5.Update(":", 1);
    md5.Update(salt.Chars(), static_cast<size_t>(salt.Len()));
    md5.Update(":", 1);
    const std::string counter = std::to_string(block);
    md5.Update(counter.data(), counter.size());
    StrBuf hex;
    if (!md5.Final(true, &hex) || !TextOps::HexDecode(hex.Chars(), out, 16)) {
        std::memset(out, 0, 16);
    }
}

// text XOR the keystream into out (same length).
void ApplyKeystream(const char* text, int32_t length, const StrPtr& key, const StrPtr& salt,
                    std::string* out) {
    out->assign(text, static_cast<size_t>(length));
    unsigned char block[16];
    for (int32_t i = 0; i < length; ++i) {
        // A new block is due at bytes 0, 16, 32 and so on: byte 20 uses byte 4 of block 1. An
        // empty text computes none.
        if (i % 16 == 0) {
            KeyBlock(key, salt, i / 16, block);
        }
        (*out)[static_cast<size_t>(i)] =
            static_cast<char>((*out)[static_cast<size_t>(i)] ^ block[i % 16]);
    }
}

}  // namespace

void Md5Hex(const StrPtr& data, StrBuf* out) {
    DigestHasher md5(DigestAlgorithm::Md5);
    md5.Update(data.Chars(), static_cast<size_t>(data.Len()));
    out->Reset();
    md5.Final(true, out);
}

void ScramblePassword(const StrPtr& text, const StrPtr& key, const StrPtr& salt, StrBuf* out) {
    std::string mixed;
    ApplyKeystream(text.Chars(), text.Len(), key, salt, &mixed);
    out->Reset();
    TextOps::HexUpper(mixed.data(), static_cast<int32_t>(mixed.size()), *out);
}

bool UnscramblePassword(const StrPtr& scrambled, const StrPtr& key, const StrPtr& salt,
                        StrBuf* out) {
    // Emptied before scrambled is read, so the two must not be the same buffer.
    out->Reset();
    if (scrambled.Len() % 2 != 0) {
        return false;
    }
    std::string bytes(static_cast<size_t>(scrambled.Len() / 2), '\0');
    // An empty scrambled text has nothing to decode and yields an empty password with true.
    if (!bytes.empty() &&
        !TextOps::HexDecode(scrambled.Chars(), &bytes[0], static_cast<int32_t>(bytes.size()))) {
        return false;
    }
    std::string plain;
    ApplyKeystream(bytes.data(), static_cast<int32_t>(bytes.size()), key, salt, &plain);
    out->AppendText(plain.data(), static_cast<int32_t>(plain.size()));
    return true;
}

bool XorHex32(const StrPtr& a, const StrPtr& b, StrBuf* out) {
    out->Reset();
    unsigned char x[16];
    unsigned char y[16];
    // The length and digits are checked before decoding, so that 16 bytes can be read from each
    // value.
    if (!TextOps::IsHex32(a) || !TextOps::IsHex32(b) || !TextOps::HexDecode(a.Chars(), x, 16) ||
        !TextOps::HexDecode(b.Chars(), y, 16)) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        // Byte by byte: "0F" and "F1" give "FE".
        x[i] = static_cast<unsigned char>(x[i] ^ y[i]);
    }
    TextOps::HexUpper(x, 16, *out);
    return true;
}
