// The factory: every pair it must make, of the right kind and settings;
// Inverse, Duplicate and the prototype cache.
#include <gtest/gtest.h>

#include <string>

#include "charset/charset_cvt_cp.h"
#include "charset/charset_cvt_japanese.h"
#include "charset/charset_cvt_single_byte.h"
#include "charset/charset_cvt_utf.h"
#include "charset/charset_test_util.h"

using charset_test::ConvertOnce;
using charset_test::Find;
using charset_test::Hex;

namespace {

// The kind and settings of a converter, as one text.
std::string Describe(const CharSetCvt* c) {
    if (c == nullptr) {
        return "null";
    }
    // The flags and the word "validating" are reported separately, because a converter can hold
    // the validate flag without having a validator.
    if (auto* u = dynamic_cast<const CharSetCvtUTF8UTF8*>(c)) {
        return "utf8utf8 dir " + std::to_string(u->Direction()) + " flags " +
               std::to_string(u->Flags()) + (u->Validates() ? " validating" : "");
    }
    // The four UTF-16 and UTF-32 classes share this base. The last kind is not tested for but
    // assumed, so a fifth class derived from it would be described as "from utf32".
    if (auto* u = dynamic_cast<const CharSetCvtUTF16*>(c)) {
        std::string kind = dynamic_cast<const CharSetCvtUTF816*>(c)   ? "to utf16"
                           : dynamic_cast<const CharSetCvtUTF168*>(c) ? "from utf16"
                           : dynamic_cast<const CharSetCvtUTF832*>(c) ? "to utf32"
                                                                      : "from utf32";
        // Uses the initial order, not the current one, so the text stays the same after a mark in
        // the input has swapped the order.
        return kind + (u->InitialOrder() ? " le" : " be") + (u->WritesBom() ? " bom" : "");
    }
    if (auto* s = dynamic_cast<const CharSetCvtUTF8toSimple*>(c)) {
        return "to table " + std::to_string(s->Table());
    }
    if (auto* s = dynamic_cast<const CharSetCvtSimpletoUTF8*>(c)) {
        return "from table " + std::to_string(s->Table());
    }
    if (dynamic_cast<const CharSetCvtUTF8to8859_1*>(c)) {
        return "to 8859-1";
    }
    if (dynamic_cast<const CharSetCvt8859_1toUTF8*>(c)) {
        return "from 8859-1";
    }
    if (dynamic_cast<const CharSetCvtUTF8toShiftJis*>(c)) {
        return "to shiftjis";
    }
    if (dynamic_cast<const CharSetCvtShiftJistoUTF8*>(c)) {
        return "from shiftjis";
    }
    if (dynamic_cast<const CharSetCvtUTF8toEUCJP*>(c)) {
        return "to eucjp";
    }
    if (dynamic_cast<const CharSetCvtEUCJPtoUTF8*>(c)) {
        return "from eucjp";
    }
    if (dynamic_cast<const CharSetCvtUTF8toCp949*>(c)) {
        return "to cp949";
    }
    if (dynamic_cast<const CharSetCvtUTF8toCp936*>(c)) {
        return "to cp936";
    }
    if (dynamic_cast<const CharSetCvtUTF8toCp950*>(c)) {
        return "to cp950";
    }
    if (dynamic_cast<const CharSetCvtCp949toUTF8*>(c)) {
        return "from cp949";
    }
    if (dynamic_cast<const CharSetCvtCp936toUTF8*>(c)) {
        return "from cp936";
    }
    if (dynamic_cast<const CharSetCvtCp950toUTF8*>(c)) {
        return "from cp950";
    }
    // A dynamic_cast to the base would succeed for every converter, so the exact type is compared.
    // A converter class missing from the tests above comes out as "unknown" instead of passing for
    // the plain copy.
    return typeid(*c) == typeid(CharSetCvt) ? "copy" : "unknown";
}

// The expected Describe texts for one id. A null toUtf8 means that there is no separate second
// pair to test.
struct Expected {
    int id;
    const char* fromUtf8;  // FindConverter(utf8, id)
    const char* toUtf8;    // FindConverter(id, utf8)
};

// The ids are written as numbers, so renumbering the constants makes these tests fail. In the
// flags, 1 is kWriteBom and 2 is kValidate: id 18 has both, and only its direction -1 is
// validating. Several ids share one text, such as 3 and 13, or 15 and 17.
const Expected kExpected[] = {
    {1, "utf8utf8 dir 1 flags 2", nullptr},
    {2, "to 8859-1", "from 8859-1"},
    {3, "to utf16 le", "from utf16 le"},
    {4, "to shiftjis", "from shiftjis"},
    {5, "to eucjp", "from eucjp"},
    {6, "to table 6", "from table 6"},
    {7, "to table 0", "from table 0"},
    {8, "to table 1", "from table 1"},
    {9, "to table 2", "from table 2"},
    {10, "to table 3", "from table 3"},
    {11, "to table 4", "from table 4"},
    {12, "to table 5", "from table 5"},
    {13, "to utf16 le", "from utf16 le"},
    {14, "to utf16 be", "from utf16 be"},
    {15, "to utf16 le bom", "from utf16 le bom"},
    {16, "to utf16 be bom", "from utf16 be bom"},
    {17, "to utf16 le bom", "from utf16 le bom"},
    {18, "utf8utf8 dir 1 flags 3", "utf8utf8 dir -1 flags 3 validating"},
    {19, "to utf32 le", "from utf32 le"},
    {20, "to utf32 le", "from utf32 le"},
    {21, "to utf32 be", "from utf32 be"},
    {22, "to utf32 le bom", "from utf32 le bom"},
    {23, "to utf32 be bom", "from utf32 be bom"},
    {24, "to utf32 le bom", "from utf32 le bom"},
    {25, "copy", "copy"},
    {26, "utf8utf8 dir 1 flags 1", "utf8utf8 dir -1 flags 1"},
    {27, "to cp949", "from cp949"},
    {28, "to cp936", "from cp936"},
    {29, "to cp950", "from cp950"},
    {30, "to table 7", "from table 7"},
    {31, "to table 8", "from table 8"},
    {32, "to table 9", "from table 9"},
    {33, "to table 11", "from table 11"},
    {34, "to table 10", "from table 10"},
    {35, "to table 12", "from table 12"},
    {36, "to table 13", "from table 13"},
    {37, "to table 14", "from table 14"},
};

TEST(CharsetFactory, MakesAllSeventyThreePairs) {
    int made = 0;
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(CharSetApi::CharsetName(e.id));
        auto from = Find(CharSetApi::CsUtf8, e.id);
        EXPECT_EQ(Describe(from.get()), e.fromUtf8);
        // The bool adds 1 for each converter made.
        made += from != nullptr;
        if (e.toUtf8 != nullptr) {
            auto to = Find(e.id, CharSetApi::CsUtf8);
            EXPECT_EQ(Describe(to.get()), e.toUtf8);
            made += to != nullptr;
        }
    }
    // 37 ids in two directions are 74 pairs, less one because UTF-8 to UTF-8 is the same pair both
    // ways.
    EXPECT_EQ(made, 73);
}

TEST(CharsetFactory, NoPairWithoutUtf8) {
    // Runs one past the ids at both ends: -1, 0 and 38 must give null on either side, even when
    // the other side is UTF-8.
    for (int a = -1; a <= 38; ++a) {
        for (int b = -1; b <= 38; ++b) {
            // Exactly one side needs to be UTF-8, but 1 to 1 meets both halves and is possible
            // too. A pair such as 4 to 5 meets neither.
            const bool possible = (a == CharSetApi::CsUtf8 && b >= 1 && b < 38) ||
                                  (b == CharSetApi::CsUtf8 && a >= 1 && a < 38);
            auto cvt = Find(a, b);
            EXPECT_EQ(cvt != nullptr, possible) << a << " -> " << b;
        }
    }
}

TEST(CharsetFactory, InverseIsTheOppositePair) {
    for (const Expected& e : kExpected) {
        // Id 1 is left out because its inverse, direction -1, is not what FindConverter makes for
        // any pair. It is checked after the loop.
        if (e.toUtf8 == nullptr) {
            continue;
        }
        SCOPED_TRACE(CharSetApi::CharsetName(e.id));
        auto from = Find(CharSetApi::CsUtf8, e.id);
        auto to = Find(e.id, CharSetApi::CsUtf8);
        std::unique_ptr<CharSetCvt> fromInverse(from->Inverse());
        std::unique_ptr<CharSetCvt> toInverse(to->Inverse());
        // For id 18 this turns "dir 1 flags 3" into "dir -1 flags 3 validating", and the next line
        // checks the way back.
        EXPECT_EQ(Describe(fromInverse.get()), e.toUtf8);
        EXPECT_EQ(Describe(toInverse.get()), e.fromUtf8);
    }
    // The plain UTF-8 copier turns into the validating direction.
    auto same = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf8);
    std::unique_ptr<CharSetCvt> inverse(same->Inverse());
    EXPECT_EQ(Describe(inverse.get()), "utf8utf8 dir -1 flags 2 validating");
}

TEST(CharsetFactory, InverseAndDuplicateUseTheInitialByteOrder) {
    // This id starts out little-endian with a mark, so a big-endian input forces a swap.
    auto cvt = Find(CharSetApi::CsUtf16, CharSetApi::CsUtf8);
    cvt->StartOfText();
    // A big-endian mark swaps this little-endian reader.
    EXPECT_EQ(ConvertOnce(*cvt, Hex("FE FF 00 41")).output, "A");
    // 0 is big-endian. This proves that the order really has changed before the inverse and the
    // duplicate are made, without which the checks below would show nothing.
    EXPECT_EQ(dynamic_cast<CharSetCvtUTF16&>(*cvt).CurrentOrder(), 0);
    std::unique_ptr<CharSetCvt> inverse(cvt->Inverse());
    std::unique_ptr<CharSetCvt> duplicate(cvt->Duplicate());
    EXPECT_EQ(Describe(inverse.get()), "to utf16 le bom");
    EXPECT_EQ(Describe(duplicate.get()), "from utf16 le bom");
    // 41 00 tells the orders apart: it is "A" in little-endian but U+4100 in big-endian, which the
    // duplicate would read had it taken over the swapped order.
    EXPECT_EQ(ConvertOnce(*duplicate, Hex("41 00")).output, "A");
    // StartOfText returns to the initial order.
    cvt->StartOfText();
    EXPECT_EQ(ConvertOnce(*cvt, Hex("41 00")).output, "A");
}

TEST(CharsetFactory, DuplicateKeepsSettingsWithFreshCounters) {
    // Id 1 need not be skipped here, since only the direction from UTF-8 is used.
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(CharSetApi::CharsetName(e.id));
        auto cvt = Find(CharSetApi::CsUtf8, e.id);
        ConvertOnce(*cvt, "a\nb\nc");
        // Lines count from 1, so two newlines give 3. The check makes sure the original's counter
        // has moved; otherwise a duplicate that copied it would pass unnoticed.
        EXPECT_EQ(cvt->LineNumber(), 3);
        std::unique_ptr<CharSetCvt> copy(cvt->Duplicate());
        EXPECT_EQ(Describe(copy.get()), e.fromUtf8);
        EXPECT_EQ(copy->LineNumber(), 1);
        // Columns count from 0, unlike lines.
        EXPECT_EQ(copy->CharInLine(), 0);
    }
}

TEST(CharsetFactory, CachedConvertersAreSeparateDuplicates) {
    // The first two calls share one prototype, while the third uses the other direction's slot for
    // the same id.
    std::unique_ptr<CharSetCvt> a(CharSetCvt::CachedConverter(CharSetApi::CsUtf8, 6));
    std::unique_ptr<CharSetCvt> b(CharSetCvt::CachedConverter(CharSetApi::CsUtf8, 6));
    std::unique_ptr<CharSetCvt> c(CharSetCvt::CachedConverter(6, CharSetApi::CsUtf8));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    // Each call must give an object of its own, as each unique_ptr here deletes what it holds.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(Describe(a.get()), "to table 6");
    EXPECT_EQ(Describe(b.get()), "to table 6");
    EXPECT_EQ(Describe(c.get()), "from table 6");
    // One converter's counters are not another's.
    ConvertOnce(*a, "x\ny");
    EXPECT_EQ(b->LineNumber(), 1);
    // UTF-8 to UTF-8 fits both directions of the cache; the result must be the same converter that
    // FindConverter makes.
    std::unique_ptr<CharSetCvt> same(
        CharSetCvt::CachedConverter(CharSetApi::CsUtf8, CharSetApi::CsUtf8));
    EXPECT_EQ(Describe(same.get()), "utf8utf8 dir 1 flags 2");
    EXPECT_EQ(CharSetCvt::CachedConverter(CharSetApi::CsEucJp, CharSetApi::CsShiftJis), nullptr);
    // 0 and 38 lie just outside the ids on either side. They have to be refused before they are
    // used as an index into the prototypes.
    EXPECT_EQ(CharSetCvt::CachedConverter(0, 1), nullptr);
    EXPECT_EQ(CharSetCvt::CachedConverter(1, 38), nullptr);
}

TEST(CharsetFactory, OnlyTheCodePageReadersKnowLeadBytes) {
    auto cp949 = Find(CharSetApi::CsCp949, CharSetApi::CsUtf8);
    auto cp950 = Find(CharSetApi::CsCp950, CharSetApi::CsUtf8);
    auto cp936 = Find(CharSetApi::CsCp936, CharSetApi::CsUtf8);
    auto sjis = Find(CharSetApi::CsShiftJis, CharSetApi::CsUtf8);
    // The same byte gets different answers by code page: 0x81 is a lead byte in cp949 but not in
    // cp950, and 0xFE in cp936 but not in cp949.
    EXPECT_TRUE(cp949->IsLeadByte(0x81));
    EXPECT_FALSE(cp949->IsLeadByte(0xC9));
    EXPECT_FALSE(cp949->IsLeadByte(0xFE));
    EXPECT_TRUE(cp936->IsLeadByte(0xFE));
    EXPECT_FALSE(cp936->IsLeadByte(0x80));
    EXPECT_FALSE(cp950->IsLeadByte(0x81));
    EXPECT_TRUE(cp950->IsLeadByte(0xA1));
    // The lead bytes of cp950 are not one unbroken range: 0xC7 is refused although 0xA1 and 0xF9
    // on either side of it are accepted.
    EXPECT_FALSE(cp950->IsLeadByte(0xC7));
    EXPECT_TRUE(cp950->IsLeadByte(0xF9));
    // 0x81 does begin two-byte characters in Shift-JIS, yet this reader answers false. Callers
    // cannot use IsLeadByte to find character boundaries in Shift-JIS text.
    EXPECT_FALSE(sjis->IsLeadByte(0x81));
}

}  // namespace
