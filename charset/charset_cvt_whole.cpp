// Whole-buffer conversions: ConvertSome over the whole input into a buffer
// that doubles, with the conversion restarted from the beginning (state
// included) whenever the output did not fit.
#include <cstddef>
#include <new>

#include "charset/charset_cvt.h"

namespace {

// Bytes kept after the output for the two NUL bytes.
constexpr size_t kTerminator = 2;
// Output room beyond which a cut character means the input ended inside it
// rather than the output being full (no character needs this much).
constexpr ptrdiff_t kCutRoom = 10;
// The least a buffer grows by on a restart: more than kCutRoom, so that a
// buffer that was nearly full cannot look full again with the same output.
constexpr size_t kGrowth = 32;

}  // namespace

char* CharSetCvt::ConvertAll(const char* in, int length, int* retLength) {
    return ConvertWhole(in, length, retLength, WholeMode::Reusable);
}

char* CharSetCvt::ConvertAllNew(const char* in, int length, int* retLength) {
    return ConvertWhole(in, length, retLength, WholeMode::NewArray);
}

char* CharSetCvt::ConvertAllLenient(const char* in, int length, int* retLength) {
    return ConvertWhole(in, length, retLength, WholeMode::Lenient);
}

char* CharSetCvt::ConvertWhole(const char* in, int length, int* retLength, WholeMode mode) {
    if (length < 0 || (in == nullptr && length != 0)) {
        return nullptr;
    }
    if (in == nullptr) {
        in = "";
    }
    const size_t inLength = static_cast<size_t>(length);
    const char* const inEnd = in + inLength;

    char* buf;
    size_t size;
    if (mode == WholeMode::NewArray) {
        size = ((inLength + 1) & ~size_t{1}) + kTerminator;
        if (size > kMaxWholeBuffer) {
            size = kMaxWholeBuffer;
        }
        buf = new (std::nothrow) char[size];
        if (buf == nullptr) {
            return nullptr;
        }
    } else {
        if (bufferSize_ < inLength + kTerminator) {
            size_t want = 2 * inLength + kTerminator;
            if (want > kMaxWholeBuffer) {
                want = kMaxWholeBuffer;
            }
            char* grown = new (std::nothrow) char[want];
            if (grown == nullptr) {
                return nullptr;
            }
            delete[] buffer_;
            buffer_ = grown;
            bufferSize_ = want;
        }
        buf = buffer_;
        size = bufferSize_;
    }
    auto fail = [&]() -> char* {
        if (mode == WholeMode::NewArray) {
            delete[] buf;
        }
        return nullptr;
    };

    SavedState snapshot;
    SaveState(&snapshot);
    bool firstAttempt = true;
    size_t lastIn = 0;
    size_t lastOut = 0;
    for (;;) {
        if (!firstAttempt) {
            RestoreState(snapshot);
        }
        ClearErrorState();
        const char* p = in;
        char* o = buf;
        const char* const oEnd = buf + size - kTerminator;
        bool grow = false;
        for (;;) {
            const int e = ConvertSome(&p, inEnd, &o, oEnd);
            if (e == NONE) {
                if (p != inEnd) {
                    return fail();
                }
                break;
            }
            if (e == NOMAPPING) {
                if (mode != WholeMode::Lenient) {
                    return fail();
                }
                const int written = WriteSubstitute(o, oEnd);
                if (written == 0) {
                    grow = true;
                    break;
                }
                o += written;
                CountChar('?');
                p = SkipBadChar(p, inEnd);
                ClearErrorState();
                continue;
            }
            if (mode != WholeMode::NewArray && oEnd - o > kCutRoom) {
                // The input ends inside a character.
                if (mode != WholeMode::Lenient) {
                    return fail();
                }
                o += WriteSubstitute(o, oEnd);
                CountChar('?');
                p = inEnd;
                ClearErrorState();
                break;
            }
            grow = true;
            break;
        }
        if (!grow) {
            o[0] = '\0';
            o[1] = '\0';
            if (retLength != nullptr) {
                *retLength = static_cast<int>(o - buf);
            }
            return buf;
        }
        const size_t doneIn = static_cast<size_t>(p - in);
        const size_t doneOut = static_cast<size_t>(o - buf);
        if (!firstAttempt && doneIn <= lastIn && doneOut <= lastOut) {
            return fail();
        }
        firstAttempt = false;
        lastIn = doneIn;
        lastOut = doneOut;
        if (size >= kMaxWholeBuffer) {
            return fail();
        }
        size_t want = size > kMaxWholeBuffer / 2 ? kMaxWholeBuffer : 2 * size;
        if (want < size + kGrowth) {
            want = size + kGrowth;
        }
        if (want > kMaxWholeBuffer) {
            want = kMaxWholeBuffer;
        }
        char* grown = new (std::nothrow) char[want];
        if (grown == nullptr) {
            return fail();
        }
        delete[] buf;
        buf = grown;
        size = want;
        if (mode != WholeMode::NewArray) {
            buffer_ = buf;
            bufferSize_ = size;
        }
    }
}
