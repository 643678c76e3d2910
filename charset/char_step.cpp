/*
 * Finds character boundaries from the lead byte alone, without checking that the bytes after it
 * are valid. Create picks the stepper for a character set, and each Advance turns the lead byte
 * into a length that one of two shared helpers applies. UTF-8 uses Move, which is bounded only by
 * the end; the Asian sets use MoveStoppingAtNul, so a truncated character can't swallow a
 * terminator.
 */
#include "charset/char_step.h"

#include "charset/charset_api.h"

namespace {

// Plain char may be signed; without the cast a byte such as 0x81 would turn into a huge unsigned
// value and miss the range tests.
unsigned ByteAt(const char* p) {
    return static_cast<unsigned char>(*p);
}

}  // namespace

CharStep::~CharStep() = default;

const char* CharStep::Advance() {
    return Move(1);
}

const char* CharStep::Move(size_t n) {
    const size_t left = static_cast<size_t>(end - p);
    // Compares lengths rather than forming p + n, which could point beyond the buffer. With 2
    // bytes left, a 3-byte character moves 2.
    p += n < left ? n : left;
    return p;
}

const char* CharStep::MoveStoppingAtNul(size_t trail) {
    if (p >= end) {
        return p;
    }
    // The first byte is passed even if it is NUL; only trail bytes are tested. For 8F A1 00 with
    // `trail` 2, the position ends on the 00.
    ++p;
    for (size_t i = 0; i < trail && p < end && *p != '\0'; ++i) {
        ++p;
    }
    return p;
}

// The caller owns the returned object and must delete it.
CharStep* CharStep::Create(int charset, const char* position, const char* end) {
    switch (charset) {
        case CharSetApi::CsUtf8:
        case CharSetApi::CsUtf8Bom:
        case CharSetApi::CsUtf8Unchecked:
        case CharSetApi::CsUtf8UncheckedBom:
            return new CharStepUTF8(position, end);
        case CharSetApi::CsShiftJis:
            return new CharStepShiftJis(position, end);
        case CharSetApi::CsEucJp:
            return new CharStepEUCJP(position, end);
        case CharSetApi::CsCp949:
            return new CharStepCP949(position, end);
        case CharSetApi::CsCp936:
        case CharSetApi::CsCp950:
            return new CharStepCN(position, end);
        default:
            return new CharStep(position, end);
    }
}

const char* CharStepUTF8::Advance() {
    if (p >= end) {
        return p;
    }
    const unsigned b = ByteAt(p);
    // Stray continuation bytes (80-BF) count as one character each, so stepping always progresses
    // before the end.
    const size_t n = b < 0xC0   ? 1
                     : b < 0xE0 ? 2
                     : b < 0xF0 ? 3
                     : b < 0xF8 ? 4
                     : b < 0xFC ? 5
                     : b < 0xFE ? 6
                                : 1;
    return Move(n);
}

const char* CharStepShiftJis::Advance() {
    if (p >= end) {
        return p;
    }
    const unsigned b = ByteAt(p);
    return MoveStoppingAtNul((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) ? 1 : 0);
}

const char* CharStepEUCJP::Advance() {
    if (p >= end) {
        return p;
    }
    const unsigned b = ByteAt(p);
    return MoveStoppingAtNul(b == 0x8F ? 2 : (b >= 0xA1 && b <= 0xFE) || b == 0x8E ? 1 : 0);
}

const char* CharStepCP949::Advance() {
    if (p >= end) {
        return p;
    }
    const unsigned b = ByteAt(p);
    return MoveStoppingAtNul(b >= 0x81 && b <= 0xFD && b != 0xC9 ? 1 : 0);
}

const char* CharStepCN::Advance() {
    if (p >= end) {
        return p;
    }
    const unsigned b = ByteAt(p);
    return MoveStoppingAtNul(b >= 0x81 && b <= 0xFE ? 1 : 0);
}
