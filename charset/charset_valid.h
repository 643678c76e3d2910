#pragma once
// Resumable checks that bytes are well-formed in an encoding. The state
// carries across calls, so data can be checked in pieces that split
// characters.

#include <cstddef>

class CharSetValid {
public:
    enum { kInvalid = 0, kValid = 1, kPartial = 3 };

    virtual ~CharSetValid();
    // Forgets a character begun in an earlier call.
    virtual void Reset() = 0;
    // Checks the next `length` bytes. kValid: well-formed so far, *position
    // is the end. kInvalid: *position is the start of the offending
    // character (the start of these bytes when it began in an earlier call);
    // the state is reset. kPartial: the bytes end inside a character;
    // *position is where that character starts (as for kInvalid), and the
    // state expects its remaining bytes next.
    virtual int Check(const char* bytes, size_t length, const char** position) = 0;
};

// The well-formed UTF-8 byte sequences of the Unicode Standard: C0, C1 and
// F5-FF never start a character; E0 must be followed by A0-BF, ED by 80-9F,
// F0 by 90-BF and F4 by 80-8F; other continuation bytes are 80-BF.
class CharSetUTF8Valid : public CharSetValid {
public:
    void Reset() override {
        remaining = 0;
        next = kAnyTrail;
    }
    int Check(const char* bytes, size_t length, const char** position) override;

    // The state, for a converter that saves and restores itself.
    int Remaining() const { return remaining; }
    int NextConstraint() const { return next; }
    void SetState(int remainingBytes, int nextConstraint) {
        remaining = remainingBytes;
        next = nextConstraint;
    }

private:
    // The range the next continuation byte must fall in.
    enum { kAnyTrail, kAfterE0, kAfterED, kAfterF0, kAfterF4 };

    int remaining = 0;  // continuation bytes still expected
    int next = kAnyTrail;
};
