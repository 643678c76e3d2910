// ISO 8859-1 and the single-byte code pages.
#include "charset/charset_cvt_single_byte.h"

#include "charset/byte_set_loop.h"
#include "charset/cvt_loop.h"
#include "charset/table_index.h"
#include "charset/tables/mapping_tables.h"
#include "charset/utf8_codec.h"

using namespace cvtloop;

namespace {

// Reads a UTF-8 character for ISO 8859-1, which takes only C2 xx and C3 xx:
// any other lead is error 1, even where the input cuts its character off.
struct ReadLatin1Char {
    // Sets *v and *length only when it returns NONE. ASCII has to be taken by the loop before this
    // reader, which refuses it like any other lead.
    int operator()(const Byte* s, const Byte* se, uint32_t* v, int* length) const {
        if (*s != 0xC2 && *s != 0xC3) {
            return CharSetCvt::NOMAPPING;
        }
        if (se - s < 2) {
            return CharSetCvt::PARTIALCHAR;
        }
        // With a valid second byte the value is always 80-FF: C2 gives 80-BF and C3 gives C0-FF.
        // For C3 A9, 3 << 6 is C0, and C0 | 29 is E9.
        if ((s[1] & 0xC0) != 0x80) {
            return CharSetCvt::NOMAPPING;
        }
        *v = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
        *length = 2;
        return CharSetCvt::NONE;
    }
};

}  // namespace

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
    // The mark starts with EF, which the reader would refuse, so it is stepped over before the
    // loop state copies *in.
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    const int error = EncodeFromUtf8(st, 0x80, RunTest::kLowByte, NoFastPath(), ReadLatin1Char(),
                                     [](uint32_t v, Byte* bytes) {
                                         // The cast loses nothing, because the reader hands over
                                         // no value above FF.
                                         bytes[0] = static_cast<Byte>(v);
                                         return 1;
                                     });
    return EndLoop(st, error, in, out);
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
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    // The reader cannot fail, since each byte value is its own code point: E9 becomes U+00E9,
    // written as C3 A9. It needs no check for cut-off input either, as a character is one byte.
    const int error = DecodeToUtf8(st, 0x80, RunTest::kLowByte, NoFastPath(),
                                   [](const Byte* s, const Byte*, uint32_t* v, int* length) {
                                       *v = *s;
                                       *length = 1;
                                       return static_cast<int>(NONE);
                                   });
    return EndLoop(st, error, in, out);
}

// UTF-8 to a single-byte code page.

CharSetCvtUTF8toSimple::CharSetCvtUTF8toSimple(int table)
    : table(table), index(&SimpleIndexFor(table)) {}

CharSetCvt* CharSetCvtUTF8toSimple::Duplicate() const {
    // Only the table number is handed on; the constructor looks the index up again. The
    // start-of-text flag and the position counts are not carried over, and the caller owns the new
    // object.
    return new CharSetCvtUTF8toSimple(table);
}

CharSetCvt* CharSetCvtUTF8toSimple::Inverse() const {
    return new CharSetCvtSimpletoUTF8(table);
}

int CharSetCvtUTF8toSimple::MapCode(unsigned int code) const {
    if (code < 128) {
        return static_cast<int>(code);
    }
    // Without this test the cast below would cut U+10410 down to U+0410 and could return a byte
    // for the wrong character.
    if (code > 0xFFFF) {
        return -1;
    }
    const SimpleTable& t = SimpleTableAt(table);
    const uint16_t byte = LookupPair(t.fromUcs, t.fromUcsCount, static_cast<uint16_t>(code));
    // The lookup result stays 16 bits wide until here, so that FFFD can be told from every real
    // byte.
    return byte == 0xFFFD ? -1 : byte;
}

int CharSetCvtUTF8toSimple::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    const uint8_t* const fromUcs = index->fromUcs;  // a local: output stores may alias members
    if (TakeInputMark(in, inEnd) != NONE) {
        return lastError = PARTIALCHAR;
    }
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    const int error = EncodeFromUtf8(st, 0x80, RunTest::kEveryChar, NoFastPath(), ReadBmpChar(),
                                     [fromUcs](uint32_t v, Byte* bytes) {
                                         // The index is read without a bounds test, so the reader
                                         // must deliver only values that the array covers.
                                         bytes[0] = fromUcs[v];
                                         // Zero in the index means that the character has no byte,
                                         // and returning 0 bytes reports that. U+0000 would look
                                         // the same, so it must be handled as ASCII before this
                                         // point.
                                         return bytes[0] != 0 ? 1 : 0;
                                     });
    return EndLoop(st, error, in, out);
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
    // Keeps the subtraction below from going under zero and the index within the byte range. ASCII
    // has already returned above, so it works even where the table starts higher.
    if (code > 255 || static_cast<int>(code) < t.firstByte) {
        return -1;
    }
    // The table begins at firstByte, not at 0: if that is 80, byte 85 reads entry 5.
    const uint16_t value = t.toUcs[code - static_cast<unsigned>(t.firstByte)];
    return value == 0xFFFD ? -1 : value;
}

int CharSetCvtSimpletoUTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                        const char* outEnd) {
    // Each row holds the length of the UTF-8 form in element 0 and its bytes from element 1 on.
    const uint8_t(*const forms)[4] = index->toUtf8;  // a local: output stores may alias members
    LoopState st{Bytes(*in), Bytes(inEnd), Bytes(*out), Bytes(outEnd), lineNumber, charInLine};
    // Every byte through its UTF-8 form; with room for three bytes the form
    // is written whole and only its length counts, so mixed text does not
    // branch on the length.
    const auto fast = [forms](LoopState& c) {
        const uint8_t* form = forms[*c.s];
        const int n = form[0];
        // Length 0 marks an undefined byte. Nothing has been moved yet, so the reader below sees
        // the same byte and reports it.
        if (n == 0) {
            return false;
        }
        // For a form of two bytes the third store is junk, but o advances by only two and the next
        // character overwrites it. The test for three bytes keeps that store inside the buffer.
        if (c.oe - c.o >= 3) {
            c.o[0] = form[1];
            c.o[1] = form[2];
            c.o[2] = form[3];
        } else if (c.oe - c.o >= n) {
            // Near the end of the output only the bytes that count are written, so a short form
            // still fits in the last one or two places.
            for (int i = 0; i < n; ++i) {
                c.o[i] = form[1 + i];
            }
        } else {
            return false;
        }
        c.o += n;
        // Counts the source byte and steps past it in one go; it must come after the form has been
        // read through c.s.
        Count(*c.s++, &c.line, &c.column);
        return true;
    };
    // Only a byte without a form, or without room for its form, comes here.
    const auto read = [forms](const Byte* s, const Byte*, uint32_t* v, int* length) {
        const uint8_t* form = forms[*s];
        int formLength;
        *length = 1;
        // Decodes the stored form back into its code point. A byte that came here only for lack of
        // room thus reads as NONE, which leaves the loop to find the output full, while an empty
        // form gives NOMAPPING and is never decoded.
        return form[0] != 0 &&
                       utf8::Decode(form + 1, form + 1 + form[0], v, &formLength) == utf8::kOk
                   ? static_cast<int>(NONE)
                   : static_cast<int>(NOMAPPING);
    };
    const int error = DecodeToUtf8(st, 0x80, RunTest::kEveryChar, fast, read);
    return EndLoop(st, error, in, out);
}
