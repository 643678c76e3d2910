/*
 * Carries test inputs through a converter and hands the result back as strings and counts that
 * tests can compare directly. Hex or Utf8Of makes the input, Find supplies the converter, and
 * ConvertOnce turns the pointers moved by ConvertSome into an Outcome. Iconv sends the same kind
 * of input through the C library for a second answer, and ToHex makes either one readable in a
 * failure message. The helpers keep no state between calls; whatever carries over lives in the
 * converter.
 */
#pragma once
// Helpers of the converter tests: hex texts, one-shot conversions, iconv.

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charset/charset_cvt.h"

namespace charset_test {

// "E2 82 AC" or "e282ac" to bytes (blanks ignored).
inline std::string Hex(const std::string& text) {
    std::string out;
    // -1 means that no first digit is waiting. A single digit left at the end is dropped: "E2 8"
    // gives only E2.
    int high = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            // For "82" this is 8 * 16 + 2 = 130, the byte 0x82.
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// Bytes as upper-case hex pairs separated by blanks.
inline std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        // Where char is signed, bytes from 0x80 up are negative, and without the cast the index
        // would be too.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

struct Outcome {
    std::string output;
    int error = 0;
    size_t cursor = 0;  // input bytes consumed
};

// One ConvertSome call with ample output room.
inline Outcome ConvertOnce(CharSetCvt& cvt, const std::string& input, size_t room = 0) {
    // A room of 0 selects the default size, so it cannot ask for an empty buffer.
    std::vector<char> out(room ? room : input.size() * 4 + 16);
    const char* in = input.data();
    char* o = out.data();
    Outcome r;
    r.error = cvt.ConvertSome(&in, input.data() + input.size(), &o, out.data() + out.size());
    r.output.assign(out.data(), o);
    r.cursor = static_cast<size_t>(in - input.data());
    return r;
}

// The caller owns the converter; a null from FindConverter becomes an empty pointer.
inline std::unique_ptr<CharSetCvt> Find(int from, int to) {
    return std::unique_ptr<CharSetCvt>(CharSetCvt::FindConverter(from, to));
}

// The C library's conversion of the whole input; false when it stops with an
// error.
inline bool Iconv(const char* to, const char* from, const std::string& input, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> buf(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* o = buf.data();
    size_t outLeft = buf.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Other values of r count inexact conversions and are no failure. On failure *out keeps its
    // old content.
    if (r == static_cast<size_t>(-1) || inLeft != 0) {
        return false;
    }
    out->assign(buf.data(), o);
    return true;
}

// UTF-8 of one code point (no checks).
inline std::string Utf8Of(uint32_t v) {
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        // 0x20AC gives E2 82 AC: the top 4 bits, then 6 and 6.
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (v >> 18));
        s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

}  // namespace charset_test
