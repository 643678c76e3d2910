#pragma once
// Stepping through a byte string one character at a time, for encodings in
// which a byte of a multi-byte character can look like a plain one (a path
// separator, say). A stepper never moves past the end it was given.

#include <cstddef>

class CharStep {
public:
    CharStep(const char* position, const char* end) : p(position), end(end) {}
    virtual ~CharStep();
    CharStep(const CharStep&) = delete;
    CharStep& operator=(const CharStep&) = delete;

    // Moves past one character and returns the new position.
    virtual const char* Advance();
    const char* Position() const { return p; }

    // A new stepper for a character set id: UTF-8 for the UTF-8 ids, the
    // Asian ones for Shift-JIS, EUC-JP, CP949, CP936 and CP950, plain bytes
    // otherwise.
    static CharStep* Create(int charset, const char* position, const char* end);

protected:
    // Moves n bytes, but not past the end.
    const char* Move(size_t n);
    // Moves one lead byte and up to `trail` more, stopping at a NUL or the
    // end instead of stepping over it.
    const char* MoveStoppingAtNul(size_t trail);

    const char* p;
    const char* end;
};

// By lead byte: C0-DF two bytes, E0-EF three, F0-F7 four, F8-FB five,
// FC-FD six, others one.
class CharStepUTF8 : public CharStep {
public:
    using CharStep::CharStep;
    const char* Advance() override;
};

// Two bytes for leads 81-9F and E0-EF.
class CharStepShiftJis : public CharStep {
public:
    using CharStep::CharStep;
    const char* Advance() override;
};

// Two bytes for A1-FE and 8E, three for 8F.
class CharStepEUCJP : public CharStep {
public:
    using CharStep::CharStep;
    const char* Advance() override;
};

// Two bytes for 81-FD except C9.
class CharStepCP949 : public CharStep {
public:
    using CharStep::CharStep;
    const char* Advance() override;
};

// CP936 and CP950: two bytes for 81-FE.
class CharStepCN : public CharStep {
public:
    using CharStep::CharStep;
    const char* Advance() override;
};
