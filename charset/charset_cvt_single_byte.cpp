// ISO 8859-1 and the single-byte code pages.
#include "charset/charset_cvt_single_byte.h"

#include <cstring>

#include "charset/cvt_loop.h"
#include "charset/table_index.h"
#include "charset/tables/mapping_tables.h"
#include "charset/utf8_codec.h"

using namespace cvtloop;

// UTF-8 to ISO 8859-1.

CharSetCvt* CharSetCvtUTF8to8859_1::Duplicate() const {
    return new CharSetCvtUTF8to8859_1;
}

CharSetCvt* CharSetCvtUTF8to8859_1::Inverse() const {
    return new CharSetCvt8859_1toUTF8;
}

int CharSetCvtUTF8to8859_1::MapCode(unsigned int code) const {
    return code < 256 ? static_cast<int>(code) : -1;
}

int CharSetCvtUTF8to8859_1::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (*s < 0x80) {
            const size_t n = TakeAscii(s, se, o, oe, 0x80, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        if (*s != 0xC2 && *s != 0xC3) {
            error = NOMAPPING;
            break;
        }
        if (se - s < 2) {
            error = PARTIALCHAR;
            break;
        }
        if ((s[1] & 0xC0) != 0x80) {
            error = NOMAPPING;
            break;
        }
        if (o == oe) {
            error = PARTIALCHAR;
            break;
        }
        *o++ = *s == 0xC2 ? s[1] : static_cast<Byte>(s[1] + 0x40);
        s += 2;
        ++column;
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// ISO 8859-1 to UTF-8.

CharSetCvt* CharSetCvt8859_1toUTF8::Duplicate() const {
    return new CharSetCvt8859_1toUTF8;
}

CharSetCvt* CharSetCvt8859_1toUTF8::Inverse() const {
    return new CharSetCvtUTF8to8859_1;
}

int CharSetCvt8859_1toUTF8::MapCode(unsigned int code) const {
    return code < 256 ? static_cast<int>(code) : -1;
}

int CharSetCvt8859_1toUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (*s < 0x80) {
            const size_t n = TakeAscii(s, se, o, oe, 0x80, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        if (oe - o < 2) {
            error = PARTIALCHAR;
            break;
        }
        o[0] = *s < 0xC0 ? 0xC2 : 0xC3;
        o[1] = *s < 0xC0 ? *s : static_cast<Byte>(*s - 0x40);
        o += 2;
        ++s;
        ++column;
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// UTF-8 to a single-byte code page.

CharSetCvtUTF8toSimple::CharSetCvtUTF8toSimple(int table)
    : table(table), index(&SimpleIndexFor(table)) {}

CharSetCvt* CharSetCvtUTF8toSimple::Duplicate() const {
    return new CharSetCvtUTF8toSimple(table);
}

CharSetCvt* CharSetCvtUTF8toSimple::Inverse() const {
    return new CharSetCvtSimpletoUTF8(table);
}

int CharSetCvtUTF8toSimple::MapCode(unsigned int code) const {
    if (code < 128) {
        return static_cast<int>(code);
    }
    if (code > 0xFFFF) {
        return -1;
    }
    const SimpleTable& t = SimpleTableAt(table);
    const uint16_t byte = LookupPair(t.fromUcs, t.fromUcsCount, static_cast<uint16_t>(code));
    return byte == 0xFFFD ? -1 : byte;
}

int CharSetCvtUTF8toSimple::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    const uint8_t* const fromUcs = index->fromUcs;
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (se - s >= 8 && oe - o >= 8 && WordBelow(s, 0x80)) {
            const size_t n = CopyRun(s, se, o, oe, 0x80, &line, &column);
            s += n;
            o += n;
            continue;
        }
        if (*s < 0x80) {
            const size_t n = TakeAscii(s, se, o, oe, 0x80, &line, &column);
            if (n == 0) {
                error = PARTIALCHAR;
                break;
            }
            s += n;
            o += n;
            continue;
        }
        uint32_t v;
        int length;
        error = DecodeBmpChar(s, se, &v, &length);
        if (error != NONE) {
            break;
        }
        const uint8_t byte = fromUcs[v];
        if (byte == 0) {
            error = NOMAPPING;
            break;
        }
        if (o == oe) {
            error = PARTIALCHAR;
            break;
        }
        *o++ = byte;
        s += length;
        ++column;
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}

// A single-byte code page to UTF-8.

CharSetCvtSimpletoUTF8::CharSetCvtSimpletoUTF8(int table)
    : table(table), index(&SimpleIndexFor(table)) {}

CharSetCvt* CharSetCvtSimpletoUTF8::Duplicate() const {
    return new CharSetCvtSimpletoUTF8(table);
}

CharSetCvt* CharSetCvtSimpletoUTF8::Inverse() const {
    return new CharSetCvtUTF8toSimple(table);
}

int CharSetCvtSimpletoUTF8::MapCode(unsigned int code) const {
    if (code < 128) {
        return static_cast<int>(code);
    }
    const SimpleTable& t = SimpleTableAt(table);
    if (code > 255 || static_cast<int>(code) < t.firstByte) {
        return -1;
    }
    const uint16_t value = t.toUcs[code - static_cast<unsigned>(t.firstByte)];
    return value == 0xFFFD ? -1 : value;
}

int CharSetCvtSimpletoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    const Byte* s = Bytes(*in);
    const Byte* const se = Bytes(inEnd);
    Byte* o = Bytes(*out);
    const Byte* const oe = Bytes(outEnd);
    const uint8_t(*const forms)[4] = index->toUtf8;  // a local: output stores may alias members
    int64_t line = lineNumber;
    int64_t column = charInLine;
    int error = NONE;
    while (s < se) {
        if (se - s >= 8 && oe - o >= 8 && WordBelow(s, 0x80)) {
            const size_t n = CopyRun(s, se, o, oe, 0x80, &line, &column);
            s += n;
            o += n;
            continue;
        }
        // Every byte through its UTF-8 form; with room for three bytes the
        // form is written whole and only its length counts, so mixed text
        // does not branch on the length.
        const uint8_t* form = forms[*s];
        const int n = form[0];
        if (n == 0) {
            error = NOMAPPING;
            break;
        }
        if (oe - o >= 3) {
            o[0] = form[1];
            o[1] = form[2];
            o[2] = form[3];
        } else if (oe - o >= n) {
            for (int i = 0; i < n; ++i) {
                o[i] = form[1 + i];
            }
        } else {
            error = PARTIALCHAR;
            break;
        }
        o += n;
        Count(*s++, &line, &column);
    }
    StoreCounters(line, column);
    *in = reinterpret_cast<const char*>(s);
    *out = reinterpret_cast<char*>(o);
    return lastError = error;
}
