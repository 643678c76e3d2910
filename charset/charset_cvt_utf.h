#pragma once
// The Unicode kinds: UTF-8 to UTF-8 (with or without byte-order mark and
// validation) and UTF-8 to and from UTF-16 and UTF-32 in either byte order.

#include <memory>

#include "charset/charset_cvt.h"
#include "charset/charset_valid.h"

// Base of the kinds that consult the start-of-text flag. Its source, unless a
// kind says otherwise, is UTF-8: a leading U+FEFF is skipped at the start of
// a text, and a character that is not well-formed is error 1.
class CharSetCvtFromUTF8 : public CharSetCvt {
public:
    void StartOfText() override { startOfText = 1; }
    CharStep* StepperAt(const char* position, const char* end) const override;

protected:
    void SaveState(SavedState* state) const override;
    void RestoreState(const SavedState& state) override;
    const char* SkipBadChar(const char* p, const char* end) const override;

    // The length of a UTF-8 byte-order mark at p (3), 0 when there is none,
    // -1 when [p, end) holds only a proper prefix of one.
    static int InputMarkLength(const char* p, const char* end);
    // At the start of a text: skips a mark at *in and clears the flag once
    // the input holds a whole first character. PARTIALCHAR (flag kept) when
    // the input is a cut-off prefix of a mark, else NONE.
    int TakeInputMark(const char** in, const char* inEnd);

    int startOfText = 0;
};

// UTF-8 to UTF-8. Direction 1 converts from utf8, -1 to it. Flags: kWriteBom
// (direction 1 writes EF BB BF at the start of a text), kValidate (direction
// -1 copies only well-formed UTF-8). Direction 1 never validates.
class CharSetCvtUTF8UTF8 : public CharSetCvtFromUTF8 {
public:
    enum { kWriteBom = 1, kValidate = 2 };

    CharSetCvtUTF8UTF8(int direction, int flags);

    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

    int Direction() const { return direction; }
    int Flags() const { return flags; }
    bool Validates() const { return validator != nullptr; }

protected:
    void SaveState(SavedState* state) const override;
    void RestoreState(const SavedState& state) override;

private:
    int direction;
    int flags;
    std::unique_ptr<CharSetUTF8Valid> validator;
};

// The UTF-16 and UTF-32 kinds: byte order 1 little-endian, 0 big-endian (a
// requested -1 is little-endian), and whether a mark is written.
class CharSetCvtUTF16 : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF16(int byteOrder, int writeBom)
        : initialOrder(byteOrder == 0 ? 0 : 1), currentOrder(initialOrder), writeBom(writeBom) {}

    // Also returns the byte order to its initial value.
    void StartOfText() override {
        startOfText = 1;
        currentOrder = initialOrder;
    }

    int InitialOrder() const { return initialOrder; }
    int CurrentOrder() const { return currentOrder; }
    int WritesBom() const { return writeBom; }

protected:
    void SaveState(SavedState* state) const override;
    void RestoreState(const SavedState& state) override;

    // At the start of a UTF-8 text: steps over a mark at *in and writes the
    // mark of `unit` (2 or 4) bytes when asked. PARTIALCHAR when the input
    // cuts the mark off or the output has no room for it, else NONE.
    int StartFromUTF8(const char** in, const char* inEnd, char** out, const char* outEnd, int unit);
    // At the start of a UTF-16 or UTF-32 text: steps over a mark of `unit`
    // bytes at *s; a byte-swapped one swaps the order. PARTIALCHAR when the
    // input cuts the unit off, else NONE.
    int StartToUTF8(const unsigned char** s, const unsigned char* se, int unit);

    int initialOrder;
    int currentOrder;
    int writeBom;
};

// UTF-8 to UTF-16 (Unit 2: code units of two bytes; characters above U+FFFF
// become surrogate pairs) or to UTF-32 (Unit 4).
template <int Unit>
class CharSetCvtUTF8toUnits : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;

protected:
    int WriteSubstitute(char* out, const char* outEnd) override;
};

// UTF-16 (Unit 2) or UTF-32 (Unit 4) to UTF-8. At the start of a text a mark
// is skipped; a byte-swapped one swaps the byte order. Lone surrogates (in
// UTF-32 every surrogate), values above U+10FFFF and U+FDD0-U+FDEF are
// error 1.
template <int Unit>
class CharSetCvtUnitstoUTF8 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Inverse() const override;
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override;
    CharStep* StepperAt(const char* position, const char* end) const override;

protected:
    const char* SkipBadChar(const char* p, const char* end) const override;
};

// Both are made for the two unit sizes in charset_cvt_utf16.cpp.
extern template class CharSetCvtUTF8toUnits<2>;
extern template class CharSetCvtUTF8toUnits<4>;
extern template class CharSetCvtUnitstoUTF8<2>;
extern template class CharSetCvtUnitstoUTF8<4>;

// The four kinds by name.
using CharSetCvtUTF816 = CharSetCvtUTF8toUnits<2>;
using CharSetCvtUTF168 = CharSetCvtUnitstoUTF8<2>;
using CharSetCvtUTF832 = CharSetCvtUTF8toUnits<4>;
using CharSetCvtUTF328 = CharSetCvtUnitstoUTF8<4>;
