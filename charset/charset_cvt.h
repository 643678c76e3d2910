#pragma once
// The converters between UTF-8 and the other character sets. Every
// conversion goes through UTF-8. A converter is a small stateful object that
// converts piecewise between buffers, reports why it stopped, and counts
// lines for error messages. By itself CharSetCvt copies bytes unchanged.
//
// A converter belongs to one thread. FindConverter, CachedConverter,
// Duplicate and Inverse return objects the caller owns (delete).

#include <cstddef>
#include <cstdint>

#include "charset/charset_api.h"

class CharStep;
namespace cvtloop {
struct LoopState;
}

class CharSetCvt : public CharSetApi {
public:
    // lastError values.
    enum { NONE = 0, NOMAPPING = 1, PARTIALCHAR = 2 };

    // The largest buffer the whole-buffer conversions make (a result of up
    // to INT32_MAX bytes and its two NULs); a result that needs more fails.
    static constexpr size_t kMaxWholeBuffer = size_t{INT32_MAX} + 2;

    CharSetCvt() = default;
    virtual ~CharSetCvt();
    CharSetCvt(const CharSetCvt&) = delete;
    CharSetCvt& operator=(const CharSetCvt&) = delete;

    // A new converter of the same kind and settings, with fresh counters and
    // state.
    virtual CharSetCvt* Duplicate() const;
    // A new converter for the opposite direction with the same settings
    // (initial byte order, byte-order-mark flag, table). The copier's
    // inverse is a duplicate.
    virtual CharSetCvt* Inverse() const;
    // Converts from [*in, inEnd) into [*out, outEnd) as far as possible and
    // advances both cursors past whole characters. Returns the outcome of
    // this call, which also becomes the error state: NONE when the input was
    // used up; NOMAPPING with *in at the character that is invalid or has no
    // mapping; PARTIALCHAR with *in at the character that the input cuts off
    // or that did not fit the output. The output past the returned *out may
    // have been written over.
    virtual int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd);
    virtual int ErrorState() const { return lastError; }
    virtual void ClearErrorState() { lastError = NONE; }
    // The whole input into a new array that the caller frees with delete[],
    // ended by two NUL bytes; null on failure. *retLength, when given,
    // receives the output length.
    virtual char* ConvertAllNew(const char* in, int length, int* retLength = nullptr);
    // The whole input into the converter's reusable buffer, ended by two NUL
    // bytes; valid until the next call. Null on failure.
    virtual char* ConvertAll(const char* in, int length, int* retLength = nullptr);
    // As ConvertAll, writing "?" (in the target encoding) for each character
    // that is invalid or cannot be converted, and for a character cut off at
    // the end.
    virtual char* ConvertAllLenient(const char* in, int length, int* retLength = nullptr);
    // A byte-order mark is expected next (skipped on input, written on
    // output where the kind writes one).
    virtual void StartOfText() {}
    // Debug trace (TracePrint) of how one code maps: "%04x -> %04x\n", with
    // "U+%04x" for the Unicode side of the table-driven kinds, and "unknown"
    // for a code without a mapping. Returns the mapped code, or -1.
    virtual int TraceMap(unsigned int code) const;
    // The same for a code that became viaCode on its way here (for example
    // through the inverse converter): "%04x -> %04x -> %04x\n", or
    // "... -> unknown\n" when viaCode has no mapping. Returns the mapped
    // code, or -1.
    virtual int TraceMap(unsigned int code, unsigned int viaCode) const;
    // A new stepper over the source encoding at `position`; it never steps
    // past `end`.
    virtual CharStep* StepperAt(const char* position, const char* end) const;
    // Whether a byte starts a two-byte character (the CP949/936/950
    // readers only).
    virtual bool IsLeadByte(unsigned char c) const;

    int LineNumber() const { return lineNumber; }
    int CharInLine() const { return charInLine; }
    // Line counting restarts (used when a converter is installed on a file).
    void ResetCounters() {
        lineNumber = 1;
        charInLine = 0;
    }

    // A new converter between `from` and `to` (one of them utf8), or null.
    static CharSetCvt* FindConverter(int from, int to);
    // A duplicate of a process-wide prototype for the pair, or null.
    static CharSetCvt* CachedConverter(int from, int to);

protected:
    // Everything a conversion changes, so that a whole-buffer conversion can
    // restart from the beginning.
    struct SavedState {
        int lineNumber = 1;
        int charInLine = 0;
        int startOfText = 0;
        int byteOrder = 0;
        int validRemaining = 0;
        int validNext = 0;
    };
    virtual void SaveState(SavedState* state) const;
    virtual void RestoreState(const SavedState& state);

    // Where the lenient conversion goes on after error 1 at p: past the
    // character (at least one byte, never past end).
    virtual const char* SkipBadChar(const char* p, const char* end) const;
    // Writes "?" in the target encoding and returns the bytes written; 0
    // when there is no room.
    virtual int WriteSubstitute(char* out, const char* outEnd);

    // What TraceMap reports: the mapping of one code (-1 for none), and how
    // codes are shown (kTracePlain, or the table-driven forms).
    enum TraceStyle { kTracePlain, kTraceToUnicode, kTraceFromUnicode };
    virtual int MapCode(unsigned int code) const;
    virtual TraceStyle GetTraceStyle() const { return kTracePlain; }

    // Counts one converted character; a newline starts a new line.
    void CountChar(unsigned int code) {
        if (code == '\n') {
            if (lineNumber < INT32_MAX) {
                ++lineNumber;
            }
            charInLine = 0;
        } else if (charInLine < INT32_MAX) {
            ++charInLine;
        }
    }
    // Stores counters that a conversion kept in wider locals, saturating.
    void StoreCounters(int64_t line, int64_t column) {
        lineNumber = line > INT32_MAX ? INT32_MAX : static_cast<int>(line);
        charInLine = column > INT32_MAX ? INT32_MAX : static_cast<int>(column);
    }
    // Ends a conversion loop (cvt_loop.h): takes over where it stands and
    // its counters, and returns its error, which becomes the error state.
    int EndLoop(const cvtloop::LoopState& st, int error, const char** in, char** out);

    int lastError = NONE;
    int lineNumber = 1;
    int charInLine = 0;

private:
    enum class WholeMode { Reusable, NewArray, Lenient };
    char* ConvertWhole(const char* in, int length, int* retLength, WholeMode mode);

    char* buffer_ = nullptr;
    size_t bufferSize_ = 0;
};
