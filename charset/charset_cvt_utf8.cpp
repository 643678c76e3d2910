// The start-of-text handling of UTF-8 sources, and UTF-8 to UTF-8.
#include <cstring>

#include "charset/char_step.h"
#include "charset/charset_cvt_utf.h"
#include "charset/utf8_codec.h"

namespace {

// UTF-8 form of U+FEFF, used both to recognise a mark at the start of the input and to write one.
const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};

const unsigned char* Bytes(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}

}  // namespace

CharStep* CharSetCvtFromUTF8::StepperAt(const char* position, const char* end) const {
    return new CharStepUTF8(position, end);
}

void CharSetCvtFromUTF8::SaveState(SavedState* state) const {
    CharSetCvt::SaveState(state);
    state->startOfText = startOfText;
}

void CharSetCvtFromUTF8::RestoreState(const SavedState& state) {
    CharSetCvt::RestoreState(state);
    startOfText = state.startOfText;
}

const char* CharSetCvtFromUTF8::SkipBadChar(const char* p, const char* end) const {
    return p < end ? p + utf8::SkipLength(Bytes(p), Bytes(end)) : p;
}

// Gives 3 for a whole mark, 0 for no mark or empty input, and -1 while the input is too short to
// tell. EF BB alone matches on both of its bytes and gives -1; EF 41 differs at the second byte
// and gives 0.
int CharSetCvtFromUTF8::InputMarkLength(const char* p, const char* end) {
    const size_t have = static_cast<size_t>(end - p);
    const size_t n = have < 3 ? have : 3;
    if (n == 0 || std::memcmp(p, kMark, n) != 0) {
        return 0;
    }
    return n == 3 ? 3 : -1;
}

// On PARTIALCHAR neither *in nor startOfText changes, so the same bytes are judged again once more
// input is there. A text without a mark clears startOfText too, so a later EF BB BF is left in the
// text as a character.
int CharSetCvtFromUTF8::TakeInputMark(const char** in, const char* inEnd) {
    if (!startOfText || *in == inEnd) {
        return NONE;
    }
    const int mark = InputMarkLength(*in, inEnd);
    if (mark < 0) {
        return PARTIALCHAR;
    }
    *in += mark;
    startOfText = 0;
    return NONE;
}

CharSetCvtUTF8UTF8::CharSetCvtUTF8UTF8(int direction, int flags)
    : direction(direction), flags(flags) {
    // Only the negative direction checks its input. The flag is kept in the other direction as
    // well, so that Inverse can pass it on and get a checking converter.
    if (direction < 0 && (flags & kValidate)) {
        validator = std::make_unique<CharSetUTF8Valid>();
    }
}

CharSetCvt* CharSetCvtUTF8UTF8::Duplicate() const {
    return new CharSetCvtUTF8UTF8(direction, flags);
}

CharSetCvt* CharSetCvtUTF8UTF8::Inverse() const {
    return new CharSetCvtUTF8UTF8(-direction, flags);
}

void CharSetCvtUTF8UTF8::SaveState(SavedState* state) const {
    CharSetCvtFromUTF8::SaveState(state);
    // The two fields are written only when there is a validator, and RestoreState reads them under
    // the same condition.
    if (validator) {
        state->validRemaining = validator->Remaining();
        state->validNext = validator->NextConstraint();
    }
}

void CharSetCvtUTF8UTF8::RestoreState(const SavedState& state) {
    CharSetCvtFromUTF8::RestoreState(state);
    if (validator) {
        validator->SetState(state.validRemaining, state.validNext);
    }
}

int CharSetCvtUTF8UTF8::ConvertSome(const char** in, const char* inEnd, char** out,
                                    const char* outEnd) {
    if (startOfText && *in < inEnd) {
        const int mark = InputMarkLength(*in, inEnd);
        if (mark < 0) {
            return lastError = PARTIALCHAR;
        }
        // The input's own mark is skipped below, so the output gets exactly one mark whether or
        // not the input had one. Empty input never gets here and produces no mark.
        if (direction > 0 && (flags & kWriteBom)) {
            // Checked before *in and startOfText change, so a retry with more room still writes
            // the mark.
            if (outEnd - *out < 3) {
                return lastError = PARTIALCHAR;
            }
            std::memcpy(*out, kMark, 3);
            *out += 3;
        }
        *in += mark;
        startOfText = 0;
    }
    const char* s = *in;
    const size_t have = static_cast<size_t>(inEnd - s);
    const size_t room = static_cast<size_t>(outEnd - *out);
    size_t n = have < room ? have : room;
    // PARTIALCHAR also reports a full output: the caller has to come back with the rest.
    int error = n < have ? PARTIALCHAR : NONE;
    if (validator) {
        const char* stop = s + n;
        // Check may move stop back, and n is then measured up to it. What lies before stop is
        // still copied and counted below, even when an error is returned.
        switch (validator->Check(s, n, &stop)) {
            case CharSetValid::kInvalid:
                error = NOMAPPING;
                break;
            case CharSetValid::kPartial:
                // Cut off by the input's end or by the room: the character
                // is checked again from its start next time.
                validator->Reset();
                error = PARTIALCHAR;
                break;
            default:
                break;
        }
        n = static_cast<size_t>(stop - s);
    } else if (n < have) {
        // Stop at a character's start, as far as the lead bytes tell.
        size_t back = 0;
        // For 61 E2 82 AC and room for 3 bytes, n starts at 3; AC and 82 are continuation bytes,
        // so back reaches 2 and n becomes 1. Reading s[n] is within the input because n < have
        // here.
        while (back < 3 && back < n && (Bytes(s)[n - back] & 0xC0) == 0x80) {
            ++back;
        }
        // If no lead byte turns up within three steps, the bytes are malformed and n stays as it
        // was, so the copy still moves forward.
        if ((Bytes(s)[n - back] & 0xC0) != 0x80) {
            n -= back;
        }
    }
    if (n != 0) {
        std::memcpy(*out, s, n);
        // Only the copied bytes are counted, so those left for the next call are not counted
        // twice.
        int64_t line = lineNumber;
        int64_t column = charInLine;
        utf8::CountUtf8(Bytes(s), n, &line, &column);
        StoreCounters(line, column);
        *in += n;
        *out += n;
    }
    return lastError = error;
}
