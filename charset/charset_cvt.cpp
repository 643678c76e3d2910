/*
 * Supplies the base converter's behaviour: bytes are copied unchanged, a code maps to itself, and
 * derived kinds override the pieces that differ. A conversion advances the caller's two cursors,
 * carries the line counters from call to call and leaves its outcome in lastError; derived loops
 * store the same results through EndLoop. Both TraceMap forms ask the virtual MapCode and
 * GetTraceStyle, and SkipBadChar asks the virtual StepperAt, so a kind changes them through those
 * hooks.
 */
#include "charset/charset_cvt.h"

#include <cstring>

#include "charset/char_step.h"
#include "charset/cvt_loop.h"
#include "charset/utf8_codec.h"
#include "support/tunables/trace_print.h"

CharSetCvt::~CharSetCvt() {
    delete[] buffer_;
}

CharSetCvt* CharSetCvt::Duplicate() const {
    return new CharSetCvt;
}

CharSetCvt* CharSetCvt::Inverse() const {
    return Duplicate();
}

int CharSetCvt::ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) {
    const size_t have = static_cast<size_t>(inEnd - *in);
    const size_t room = static_cast<size_t>(outEnd - *out);
    // With 10 bytes of input and room for 4, n is 4, both cursors move by 4 and the result is
    // PARTIALCHAR. Empty input gives NONE even when there is no room.
    const size_t n = have < room ? have : room;
    if (n != 0) {
        std::memcpy(*out, *in, n);
        // Wide locals let the count of a long run pass INT32_MAX without overflow; StoreCounters
        // then clamps it to fit the int members.
        int64_t line = lineNumber;
        int64_t column = charInLine;
        utf8::CountRun(reinterpret_cast<const unsigned char*>(*in), n, &line, &column);
        StoreCounters(line, column);
    }
    *in += n;
    *out += n;
    return lastError = n < have ? PARTIALCHAR : NONE;
}

int CharSetCvt::EndLoop(const cvtloop::LoopState& st, int error, const char** in, char** out) {
    StoreCounters(st.line, st.column);
    *in = reinterpret_cast<const char*>(st.s);
    *out = reinterpret_cast<char*>(st.o);
    return lastError = error;
}

int CharSetCvt::TraceMap(unsigned int code) const {
    const int mapped = MapCode(code);
    const TraceStyle style = GetTraceStyle();
    // Tested before the casts to unsigned below, which would print -1 as ffffffff.
    if (mapped < 0) {
        TracePrint(style == kTraceFromUnicode ? "U+%04x -> unknown\n" : "%04x -> unknown\n", code);
    } else if (style == kTraceToUnicode) {
        TracePrint("%04x -> U+%04x\n", code, static_cast<unsigned>(mapped));
    } else if (style == kTraceFromUnicode) {
        TracePrint("U+%04x -> %04x\n", code, static_cast<unsigned>(mapped));
    } else {
        TracePrint("%04x -> %04x\n", code, static_cast<unsigned>(mapped));
    }
    return mapped;
}

// Only viaCode is mapped; code is printed as given. viaCode is on this converter's source side and
// code on its target side, so the first and last columns share a prefix.
int CharSetCvt::TraceMap(unsigned int code, unsigned int viaCode) const {
    const int mapped = MapCode(viaCode);
    switch (GetTraceStyle()) {
        case kTraceToUnicode:
            // A Unicode value that became a code of the set and comes back.
            if (mapped < 0) {
                TracePrint("U+%04x -> %04x -> unknown\n", code, viaCode);
            } else {
                TracePrint("U+%04x -> %04x -> U+%04x\n", code, viaCode,
                           static_cast<unsigned>(mapped));
            }
            break;
        case kTraceFromUnicode:
            if (mapped < 0) {
                TracePrint("%04x -> U+%04x -> unknown\n", code, viaCode);
            } else {
                TracePrint("%04x -> U+%04x -> %04x\n", code, viaCode,
                           static_cast<unsigned>(mapped));
            }
            break;
        default:
            if (mapped < 0) {
                TracePrint("%04x -> %04x -> unknown\n", code, viaCode);
            } else {
                TracePrint("%04x -> %04x -> %04x\n", code, viaCode, static_cast<unsigned>(mapped));
            }
            break;
    }
    return mapped;
}

int CharSetCvt::MapCode(unsigned int code) const {
    return static_cast<int>(code);
}

CharStep* CharSetCvt::StepperAt(const char* position, const char* end) const {
    return new CharStep(position, end);
}

bool CharSetCvt::IsLeadByte(unsigned char) const {
    return false;
}

void CharSetCvt::SaveState(SavedState* state) const {
    state->lineNumber = lineNumber;
    state->charInLine = charInLine;
}

void CharSetCvt::RestoreState(const SavedState& state) {
    lineNumber = state.lineNumber;
    charInLine = state.charInLine;
}

const char* CharSetCvt::SkipBadChar(const char* p, const char* end) const {
    CharStep* step = StepperAt(p, end);
    const char* next = step->Advance();
    delete step;
    // The one-byte fallback keeps a caller that loops over bad characters moving when the stepper
    // does not get past p; at end, p itself comes back.
    return next > p ? next : (p < end ? p + 1 : p);
}

int CharSetCvt::WriteSubstitute(char* out, const char* outEnd) {
    if (outEnd - out < 1) {
        return 0;
    }
    *out = '?';
    return 1;
}
