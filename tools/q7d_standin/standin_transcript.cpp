/*
 * Formats a received message as one transcript line whose fields can be told apart again. Each
 * name and value goes through TranscriptValue, which escapes short data and replaces long data by
 * its size and checksum, so a line stays readable and free of raw control bytes from values.
 */
#include "tools/q7d_standin/standin_transcript.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "rpc/rpc.h"
#include "support/strings/str_buf.h"

namespace {

constexpr size_t kLongValue = 64;

bool Plain(unsigned char c) {
    // The space separates fields, '=' separates name from value and '%' starts an escape, so none
    // of them may appear as itself.
    return c > 0x20 && c < 0x7f && c != '%' && c != '=';
}

}  // namespace

std::string TranscriptValue(const char* data, size_t length) {
    char text[64];
    if (length > kLongValue) {
        uLong crc = crc32(0L, Z_NULL, 0);
        for (size_t done = 0; done < length;) {
            // zlib takes the length as a uInt, which can be narrower than size_t, so the data goes
            // in pieces of at most 1 GiB; 2.5 GiB takes three calls.
            const uInt piece = static_cast<uInt>(std::min<size_t>(length - done, 1u << 30));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data + done), piece);
            done += piece;
        }
        std::snprintf(text, sizeof text, "<%zu bytes crc32 %08lx>", length, crc);
        return text;
    }
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (Plain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(text, sizeof text, "%%%02X", c);
            out += text;
        }
    }
    return out;
}

std::string TranscriptReceived(Rpc* rpc) {
    const StrPtr* func = rpc->GetVar("func");
    std::string line = "recv ";
    line += func ? func->Chars() : "?";
    StrPtr name;
    StrPtr value;
    // The variables include "func" itself, so the function name appears both at the front and as
    // func=.
    for (int i = 0; rpc->VarAt(i, name, value); ++i) {
        line += ' ';
        line += TranscriptValue(name.Chars(), static_cast<size_t>(name.Len()));
        line += '=';
        line += TranscriptValue(value.Chars(), static_cast<size_t>(value.Len()));
    }
    for (int i = 0; i < rpc->ArgCount(); ++i) {
        const StrPtr* arg = rpc->GetArg(i);
        line += " =";
        line += TranscriptValue(arg->Chars(), static_cast<size_t>(arg->Len()));
    }
    return line;
}
