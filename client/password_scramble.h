#pragma once
// The digests and the scramble of passwords sent to and from the server.
//
// Md5Hex: the MD5 digest of bytes as 32 upper-case hexadecimal digits, the
// form every password digest of the protocol takes.
//
// The scramble hides a password on the wire for a password change (the
// "mangle" prompt and a new password sent with "digest"). It is
// obfuscation between two parties that share the keys, not encryption:
//   keystream = MD5(key ":" salt ":" "0") MD5(key ":" salt ":" "1") ...
//               (raw 16-byte digests, the counter in decimal)
//   scrambled = the upper-case hexadecimal digits of text XOR keystream
// so the scrambled form is twice as long as the text, and unscrambling
// decodes the digits and applies the same XOR.

#include "support/strings/str_buf.h"

void Md5Hex(const StrPtr& data, StrBuf* out);

void ScramblePassword(const StrPtr& text, const StrPtr& key, const StrPtr& salt, StrBuf* out);
// False (out empty) when scrambled is not an even number of hexadecimal
// digits.
bool UnscramblePassword(const StrPtr& scrambled, const StrPtr& key, const StrPtr& salt,
                        StrBuf* out);

// The bytes of two values of 32 hexadecimal digits XORed, as 32 upper-case
// digits; false (out empty) when either is not 32 hexadecimal digits.
bool XorHex32(const StrPtr& a, const StrPtr& b, StrBuf* out);
