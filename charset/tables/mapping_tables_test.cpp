/*
 * Each parameterized test takes one table and an oracle built on two iconv descriptors, walks the
 * codes or values, and compares the two answers as plain numbers with one shared marker for "no
 * mapping". A mismatch goes to the ledger, which either finds an accepted entry and marks it used
 * or lets the test fail; at the end the ledger reports entries that were not needed. Tests that
 * need iconv are skipped where it lacks the code page. The size, order, round-trip and fixed-point
 * tests use the tables alone.
 */
#include "charset/tables/mapping_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "charset/tables/accepted_differences.h"

// The compiled-in tables against the C library's iconv, exhaustively: every
// byte and every (lead, trail) of the converters' lead ranges forward, every
// BMP value in reverse. Known differences are listed in
// accepted_differences.h; anything else fails.

namespace {

// The same number that LookupPair returns for a missing key, so a table miss and a failed iconv
// conversion compare as equal.
constexpr uint32_t kNone = 0xFFFD;

std::string Hex(uint32_t value) {
    char text[16];
    // The width is a minimum: C6 prints as 00C6, and a 32-bit value takes 8 digits, which fits the
    // buffer.
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// One iconv descriptor; converts one complete input per call.
class IconvPipe {
public:
    // iconv_open takes the target first, then the source. It may fail, so Ok() has to be checked
    // before Convert is called.
    IconvPipe(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvPipe() {
        if (Ok()) {
            iconv_close(cd_);
        }
    }
    // The object owns the descriptor, and a copy would close it a second time.
    IconvPipe(const IconvPipe&) = delete;
    IconvPipe& operator=(const IconvPipe&) = delete;

    // iconv_open signals failure with -1 cast to the descriptor type, not with null.
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or nothing on any error.
    std::optional<std::string> Convert(const std::string& input) {
        // Puts the descriptor back into its initial state, so that an input that failed halfway
        // does not affect the next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Room for a single character in any encoding used here; output that did not fit would
        // make iconv fail and give no result.
        char out[64];
        // iconv's signature wants a non-const pointer. It advances the pointer and leaves the
        // input bytes alone.
        char* inPtr = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* outPtr = out;
        size_t outLeft = sizeof out;
        // An invalid or cut-off sequence returns -1. Other results are counts of irreversible
        // conversions and are accepted.
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0) {
            return std::nullopt;
        }
        // A converter may hold back a character that could combine with a following one, or owe a
        // closing shift sequence. The call without input writes that out, so it must come before
        // the output is measured.
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            return std::nullopt;
        }
        return std::string(out, outPtr);
    }

private:
    iconv_t cd_;
};

// A code page as the C library sees it.
class CodePageOracle {
public:
    // The byte order is spelled out because plain "UTF-32" may add a byte order mark, and Decode
    // counts on exactly 4 bytes per character.
    explicit CodePageOracle(const char* name)
        : decoder_("UTF-32LE", name), encoder_(name, "UTF-32LE") {}

    bool Ok() const { return decoder_.Ok() && encoder_.Ok(); }

    // The single BMP value `bytes` decode to, or kNone.
    uint32_t Decode(const std::string& bytes) {
        std::optional<std::string> out = decoder_.Convert(bytes);
        // Bytes that decode to two characters give 8 bytes and count as no mapping, since a table
        // entry can hold just one value.
        if (!out || out->size() != 4) {
            return kNone;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(out->data());
        // The top byte is widened before the shift because shifting a byte of 80 or more by 24
        // would overflow an int.
        uint32_t value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        return value <= 0xFFFF ? value : kNone;
    }

    std::optional<std::string> Encode(uint32_t value) {
        std::string in(4, '\0');
        for (int i = 0; i < 4; ++i) {
            // The low byte goes first, to match UTF-32LE: U+20AC becomes AC 20 00 00.
            in[i] = static_cast<char>(value >> (8 * i));
        }
        return encoder_.Convert(in);
    }

private:
    IconvPipe decoder_;
    IconvPipe encoder_;
};

// This is a macro because GTEST_SKIP returns from the function it stands in, which has to be the
// test body itself.
#define SKIP_WITHOUT(oracle, name)                                                               \
    if (!(oracle).Ok()) {                                                                        \
        GTEST_SKIP() << "the C library's iconv cannot convert " << (name) << " on this machine"; \
    }

// Looks differences up in kAcceptedDifferences and counts which entries were
// needed, so that an entry that no longer matches anything shows up.
class DifferenceLedger {
public:
    explicit DifferenceLedger(std::string table) : table_(std::move(table)) {}

    // A lookup also marks the entry as used. Call it only after a real difference was seen, or
    // ExpectAllUsed can no longer notice stale entries.
    const AcceptedDifference* Find(DifferenceKind kind, uint32_t key) {
        for (const AcceptedDifference& entry : kAcceptedDifferences) {
            if (table_ == entry.table && entry.kind == kind && entry.first <= key &&
                key <= entry.last) {
                ++uses_[&entry];
                return &entry;
            }
        }
        return nullptr;
    }

    // Limited to one kind, because a test that only decodes would otherwise report the table's
    // encoding entries as unused.
    void ExpectAllUsed(DifferenceKind kind) const {
        for (const AcceptedDifference& entry : kAcceptedDifferences) {
            if (table_ == entry.table && entry.kind == kind) {
                EXPECT_TRUE(uses_.count(&entry))
                    << table_ << ": accepted difference " << Hex(entry.first) << "-"
                    << Hex(entry.last) << " (" << entry.reason << ") no longer occurs";
            }
        }
    }

private:
    std::string table_;
    std::map<const AcceptedDifference*, int> uses_;
};

// --- Single-byte tables ---------------------------------------------------------

struct SimpleCase {
    int index;
    const char* name;
    const char* iconvName;
    int firstByte;
    size_t pairs;  // defined bytes, and reverse pairs
};

// The last number is 256 minus firstByte, less the undefined bytes: Cp1252 has 128 - 5 = 123, and
// Iso8859_15 has all 96 from A0 up.
const SimpleCase kSimpleCases[] = {
    {0, "Ibm437", "IBM437", 128, 128},         {1, "MacOsRoman", "MACINTOSH", 128, 128},
    {2, "Iso8859_15", "ISO-8859-15", 160, 96}, {3, "Iso8859_5", "ISO-8859-5", 160, 96},
    {4, "Koi8R", "KOI8-R", 128, 128},          {5, "Cp1251", "CP1251", 128, 127},
    {6, "Cp1252", "CP1252", 128, 123},         {7, "Ibm850", "IBM850", 128, 128},
    {8, "Ibm858", "IBM858", 128, 128},         {9, "Cp1253", "CP1253", 128, 111},
    {10, "Iso8859_7", "ISO-8859-7", 160, 93},  {11, "Cp737", "CP737", 128, 128},
    {12, "Cp1250", "CP1250", 128, 123},        {13, "Ibm852", "IBM852", 128, 128},
    {14, "Iso8859_2", "ISO-8859-2", 160, 96},
};

// googletest finds this overload by argument type and prints the name in its messages instead of
// the struct's raw bytes.
void PrintTo(const SimpleCase& c, std::ostream* os) {
    *os << c.name;
}

// What the table says about byte b, as the converters read it.
uint32_t SimpleToUcs(const SimpleTable& table, int b) {
    if (b < 128) {
        return b;
    }
    // The comparison comes before the array access: for an ISO table, byte 85 would otherwise give
    // the index 133 - 160 = -27.
    return b < table.firstByte ? kNone : table.toUcs[b - table.firstByte];
}

class SimpleTableTest : public testing::TestWithParam<SimpleCase> {
protected:
    const SimpleTable& table() const { return SimpleTableAt(GetParam().index); }
};

TEST_P(SimpleTableTest, HasTheSizesAndOrderOfTheCodePage) {
    const SimpleTable& t = table();
    EXPECT_EQ(t.firstByte, GetParam().firstByte);
    size_t defined = 0;
    for (int b = t.firstByte; b < 256; ++b) {
        // The comparison adds 1 for a defined byte and 0 for an undefined one.
        defined += SimpleToUcs(t, b) != kNone;
    }
    EXPECT_EQ(defined, GetParam().pairs);
    // As many reverse pairs as defined bytes: together with the round-trip test, this makes the
    // mapping one to one.
    ASSERT_EQ(t.fromUcsCount, GetParam().pairs);
    for (size_t i = 0; i < t.fromUcsCount; ++i) {
        EXPECT_GE(t.fromUcs[i].from, 0x80) << i;
        EXPECT_GE(t.fromUcs[i].to, t.firstByte) << i;
        EXPECT_LE(t.fromUcs[i].to, 0xFF) << i;
        if (i > 0) {
            // Strictly less, so duplicate values fail as well; LookupPair would reach only the
            // first of them.
            EXPECT_LT(t.fromUcs[i - 1].from, t.fromUcs[i].from) << "not sorted at " << i;
        }
    }
}

TEST_P(SimpleTableTest, EveryByteDecodesAsTheCLibraryDecodesIt) {
    CodePageOracle oracle(GetParam().iconvName);
    SKIP_WITHOUT(oracle, GetParam().iconvName);
    DifferenceLedger ledger(GetParam().name);
    for (int b = 0; b < 256; ++b) {
        uint32_t ours = SimpleToUcs(table(), b);
        uint32_t theirs = oracle.Decode(std::string(1, static_cast<char>(b)));
        // The ledger is asked second, so an entry is marked used only when table and iconv really
        // disagree.
        if (ours != theirs && !ledger.Find(DifferenceKind::ToUcs, b)) {
            ADD_FAILURE() << "byte " << Hex(b) << ": table U+" << Hex(ours) << ", iconv U+"
                          << Hex(theirs);
        }
    }
    ledger.ExpectAllUsed(DifferenceKind::ToUcs);
}

TEST_P(SimpleTableTest, EveryBmpValueEncodesAsTheCLibraryEncodesIt) {
    CodePageOracle oracle(GetParam().iconvName);
    SKIP_WITHOUT(oracle, GetParam().iconvName);
    DifferenceLedger ledger(GetParam().name);
    const SimpleTable& t = table();
    // Values below 0x80 pass through without the table.
    for (uint32_t value = 0x80; value <= 0xFFFF; ++value) {
        // Surrogates are not characters and have no valid UTF-32 form, so iconv has no answer to
        // compare with.
        if (value >= 0xD800 && value <= 0xDFFF) {
            continue;
        }
        uint32_t ours = LookupPair(t.fromUcs, t.fromUcsCount, static_cast<uint16_t>(value));
        std::optional<std::string> out = oracle.Encode(value);
        // The cast to unsigned char matters where char is signed: byte C6 would otherwise widen to
        // FFFFFFC6 and match nothing.
        uint32_t theirs = out && out->size() == 1 ? static_cast<unsigned char>((*out)[0]) : kNone;
        if (ours != theirs && !ledger.Find(DifferenceKind::FromUcs, value)) {
            ADD_FAILURE() << "U+" << Hex(value) << ": table " << Hex(ours) << ", iconv "
                          << Hex(theirs);
        }
    }
    ledger.ExpectAllUsed(DifferenceKind::FromUcs);
}

// Goes both ways, byte to value to byte and value to byte to value. A stray pair in either array
// fails one of the loops, even where iconv is unavailable.
TEST_P(SimpleTableTest, RoundTripsEveryDefinedByte) {
    const SimpleTable& t = table();
    for (int b = t.firstByte; b < 256; ++b) {
        uint32_t value = SimpleToUcs(t, b);
        if (value != kNone) {
            EXPECT_EQ(LookupPair(t.fromUcs, t.fromUcsCount, value), b) << "byte " << Hex(b);
        }
    }
    for (size_t i = 0; i < t.fromUcsCount; ++i) {
        EXPECT_EQ(SimpleToUcs(t, t.fromUcs[i].to), t.fromUcs[i].from)
            << "U+" << Hex(t.fromUcs[i].from);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SimpleTableTest, testing::ValuesIn(kSimpleCases),
                         [](const testing::TestParamInfo<SimpleCase>& info) {
                             // The suffix becomes part of the test's name, so table names may
                             // contain only letters, digits and underscores and must be unique.
                             return std::string(info.param.name);
                         });

// --- Multi-byte tables ----------------------------------------------------------

using CodeVisitor = std::function<void(uint32_t code, const std::string& bytes)>;

// Takes ints because bytes from 80 up do not fit a signed char inside braces. Appending one by one
// keeps zero bytes, which a C string would end at.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) {
        text += static_cast<char>(b);
    }
    return text;
}

// Single bytes that are no lead, and every trail after every lead.
void VisitLeadRanges(bool (*isLead)(int), int firstSingle, const CodeVisitor& visit) {
    for (int b = firstSingle; b < 256; ++b) {
        // A lead byte is not visited alone, as it is an incomplete code. Other bytes are visited
        // as single codes even if the set does not define them; table and iconv must then agree on
        // "none".
        if (!isLead(b)) {
            visit(b, Bytes({b}));
            continue;
        }
        // Trails run over all 256 values, so the invalid ones are checked too. Lead 81 with trail
        // 60 is visited as code 8160.
        for (int trail = 0; trail < 256; ++trail) {
            visit(b << 8 | trail, Bytes({b, trail}));
        }
    }
}

// A1-DF are left out because they are the single-byte half-width katakana.
bool ShiftJisLead(int b) {
    return (b >= 0x81 && b <= 0xA0) || b >= 0xE0;
}
// C9 is visited as a single byte here, as are 80, FE and FF.
bool Cp949Lead(int b) {
    return b >= 0x81 && b <= 0xFD && b != 0xC9;
}
bool Cp936Lead(int b) {
    return b >= 0x81 && b <= 0xFE;
}
// C7 and C8 are excluded, so bytes in that gap are visited as single codes. A table pair under
// such a lead would show up in the count check of the decoding test.
bool Cp950Lead(int b) {
    return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
}

void VisitShiftJis(const CodeVisitor& visit) {
    // Starts at 0 because this table holds ASCII itself; the CP9xx visitors below start at 80.
    VisitLeadRanges(ShiftJisLead, 0, visit);
}
void VisitCp949(const CodeVisitor& visit) {
    VisitLeadRanges(Cp949Lead, 0x80, visit);
}
void VisitCp936(const CodeVisitor& visit) {
    VisitLeadRanges(Cp936Lead, 0x80, visit);
}
void VisitCp950(const CodeVisitor& visit) {
    VisitLeadRanges(Cp950Lead, 0x80, visit);
}

// EUC-JP: single bytes below 80; 8E and a katakana byte (code = that byte);
// 8F and two JIS X 0212 bytes (code = those bytes minus 8080); any other
// byte from 80 up and a trail (JIS X 0208). Bytes after 8E below 80, and
// bytes after 8F outside A1-FE, are no codes of the set: their codes would
// alias ASCII, so the converters refuse them before any lookup.
void VisitEucJp(const CodeVisitor& visit) {
    for (int b = 0; b < 0x80; ++b) {
        visit(b, Bytes({b}));
    }
    for (int b = 0x80; b < 256; ++b) {
        // The code drops the 8E prefix, so 8E B1 is looked up as B1.
        visit(b, Bytes({0x8E, b}));
    }
    for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
        for (int b3 = 0xA1; b3 <= 0xFE; ++b3) {
            // The subtraction moves these codes to 2121-7E7E, clear of the two-byte codes from
            // 8000 up: A1A1 would otherwise stand for two different characters.
            visit((b2 << 8 | b3) - 0x8080, Bytes({0x8F, b2, b3}));
        }
    }
    for (int lead = 0x80; lead < 256; ++lead) {
        // These two bytes are prefixes and were handled by the loops above.
        if (lead == 0x8E || lead == 0x8F) {
            continue;
        }
        for (int trail = 0; trail < 256; ++trail) {
            visit(lead << 8 | trail, Bytes({lead, trail}));
        }
    }
}

// Turns encoder output back into the number the table uses. Empty output or more than two bytes
// has no such number, and the caller treats that as no mapping.
std::optional<uint32_t> PlainCode(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() == 1) {
        return b[0];
    }
    if (bytes.size() == 2) {
        return b[0] << 8 | b[1];
    }
    return std::nullopt;
}

// Has to number codes exactly as VisitEucJp does. The prefixed forms are tested first, since
// PlainCode would read 8E B1 as 8EB1 instead of B1.
std::optional<uint32_t> EucJpCode(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() == 2 && b[0] == 0x8E) {
        return b[1];
    }
    if (bytes.size() == 3 && b[0] == 0x8F) {
        return (b[1] << 8 | b[2]) - 0x8080;
    }
    return PlainCode(bytes);
}

// The user-defined areas, as the converters compute them.
uint32_t ShiftJisUserDefined(uint32_t code) {
    uint32_t lead = code >> 8, trail = code & 0xFF;
    if (lead < 0xF0 || lead > 0xF9 || trail < 0x40 || trail > 0xFC || trail == 0x7F) {
        return kNone;
    }
    // Each lead covers 188 values because trail 7F is skipped; the final 1 closes that gap. F07E
    // gives 62, U+E03E, and F080 gives 64 - 1 = 63, U+E03F.
    return 0xE000 + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
}

// The value must lie in E000-E757; below that the unsigned subtraction wraps.
uint32_t ShiftJisUserDefinedCode(uint32_t value) {
    uint32_t n = value - 0xE000;
    uint32_t column = n % 188;
    // Columns from 63 on move up by one to step over trail 7F: U+E03F has column 63 and becomes
    // F080. The last value, U+E757, is 1879 = 9 * 188 + 187 and becomes F9FC.
    return (0xF0 + n / 188) << 8 | (0x40 + column + (column > 62 ? 1 : 0));
}

uint32_t EucJpUserDefined(uint32_t code) {
    uint32_t lead = code >> 8, trail = code & 0xFF;
    if (lead >= 0xF5 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE) {
        return 0xE000 + (lead - 0xF5) * 94 + (trail - 0xA1);
    }
    // The three-byte form, numbered with 8080 subtracted, so leads F5-FE appear as 75-7E. It
    // continues after the 940 two-byte codes: 7521 gives U+E3AC and 7E7E gives U+E757.
    if (lead >= 0x75 && lead <= 0x7E && trail >= 0x21 && trail <= 0x7E) {
        return 0xE000 + 940 + (lead - 0x75) * 94 + (trail - 0x21);
    }
    return kNone;
}

uint32_t EucJpUserDefinedCode(uint32_t value) {
    uint32_t n = value - 0xE000;
    if (n < 940) {
        return (0xF5 + n / 94) << 8 | (0xA1 + n % 94);
    }
    // Values from U+E3AC on belong to the three-byte form: n = 940 becomes 0 and gives 7521.
    n -= 940;
    return (0x75 + n / 94) << 8 | (0x21 + n % 94);
}

struct DoubleByteCase {
    DoubleByteSet set;
    const char* name;
    const char* iconvName;
    size_t toUcsCount;
    size_t fromUcsCount;
    void (*visitCodes)(const CodeVisitor&);
    // Must use the same numbering as visitCodes, as both are compared against one table.
    std::optional<uint32_t> (*codeOf)(const std::string&);
    uint32_t (*userDefined)(uint32_t code);       // null when the set has no rule
    uint32_t (*userDefinedCode)(uint32_t value);  // its inverse
    uint32_t firstLookedUpValue;                  // values below pass through without the table
};

// Counts: exactly those of the published tables for the CP9xx sets; for the
// Japanese sets, those of the C library's CP932 and EUC-JP-MS as filtered by
// generate_tables.py.
const DoubleByteCase kDoubleByteCases[] = {
    {DoubleByteSet::ShiftJis, "ShiftJis", "CP932", 7915, 7524, VisitShiftJis, PlainCode,
     ShiftJisUserDefined, ShiftJisUserDefinedCode, 0},
    {DoubleByteSet::EucJp, "EucJp", "EUC-JP-MS", 13326, 13310, VisitEucJp, EucJpCode,
     EucJpUserDefined, EucJpUserDefinedCode, 0},
    {DoubleByteSet::Cp949, "Cp949", "CP949", 17048, 17048, VisitCp949, PlainCode, nullptr, nullptr,
     0x80},
    {DoubleByteSet::Cp936, "Cp936", "CP936", 21792, 21792, VisitCp936, PlainCode, nullptr, nullptr,
     0x80},
    {DoubleByteSet::Cp950, "Cp950", "CP950", 13503, 13493, VisitCp950, PlainCode, nullptr, nullptr,
     0x80},
};

void PrintTo(const DoubleByteCase& c, std::ostream* os) {
    *os << c.name;
}

class DoubleByteTableTest : public testing::TestWithParam<DoubleByteCase> {
protected:
    const DoubleByteTable& table() const { return DoubleByteTableFor(GetParam().set); }
    // The narrowing loses nothing, because the visitors and the tables use codes of at most 16
    // bits.
    uint32_t ToUcs(uint32_t code) const {
        return LookupPair(table().toUcs, table().toUcsCount, static_cast<uint16_t>(code));
    }
    uint32_t FromUcs(uint32_t value) const {
        return LookupPair(table().fromUcs, table().fromUcsCount, static_cast<uint16_t>(value));
    }
};

void ExpectStrictlySorted(const CodePair* pairs, size_t count, const char* what) {
    for (size_t i = 1; i < count; ++i) {
        if (pairs[i - 1].from >= pairs[i].from) {
            ADD_FAILURE() << what << " not sorted at " << i << ": " << Hex(pairs[i - 1].from)
                          << " then " << Hex(pairs[i].from);
            // Stops at the first break in the order, as one misplaced block could otherwise report
            // thousands of lines.
            return;
        }
    }
}

// Strict order is what LookupPair's binary search relies on, so a failure here can explain
// failures in the tests that look codes up.
TEST_P(DoubleByteTableTest, HasTheMeasuredSizesAndIsSorted) {
    EXPECT_EQ(table().toUcsCount, GetParam().toUcsCount);
    EXPECT_EQ(table().fromUcsCount, GetParam().fromUcsCount);
    ExpectStrictlySorted(table().toUcs, table().toUcsCount, "toUcs");
    ExpectStrictlySorted(table().fromUcs, table().fromUcsCount, "fromUcs");
}

TEST_P(DoubleByteTableTest, EveryCodeOfTheLeadRangesDecodesAsTheCLibraryDecodesIt) {
    CodePageOracle oracle(GetParam().iconvName);
    SKIP_WITHOUT(oracle, GetParam().iconvName);
    DifferenceLedger ledger(GetParam().name);
    size_t codesInTable = 0;
    int failures = 0;
    GetParam().visitCodes([&](uint32_t code, const std::string& bytes) {
        uint32_t ours = ToUcs(code);
        // No visitor produces the same code twice, so this counts distinct table pairs and can be
        // compared with the table's size afterwards.
        codesInTable += ours != kNone;
        uint32_t theirs = oracle.Decode(bytes);
        if (ours == theirs) {
            return;
        }
        // The table deliberately has no pair here, and the rule has to supply iconv's value: for
        // F040 both give U+E000. A by-rule entry in the list requires the case to have a
        // userDefined function, since the pointer is called without a null check.
        if (ours == kNone && ledger.Find(DifferenceKind::ToUcsByRule, code)) {
            EXPECT_NE(theirs, kNone) << "code " << Hex(code);
            EXPECT_EQ(GetParam().userDefined(code), theirs) << "code " << Hex(code);
            return;
        }
        // The counter rises for each difference that is not accepted, while only the first 20 are
        // printed. The check after the loop then reports the total.
        if (!ledger.Find(DifferenceKind::ToUcs, code) && ++failures <= 20) {
            ADD_FAILURE() << "code " << Hex(code) << ": table U+" << Hex(ours) << ", iconv U+"
                          << Hex(theirs);
        }
    });
    EXPECT_EQ(failures, 0) << "codes that differ from iconv (first 20 shown)";
    // Every pair of the table lies within the lead ranges.
    EXPECT_EQ(codesInTable, table().toUcsCount);
    ledger.ExpectAllUsed(DifferenceKind::ToUcs);
    ledger.ExpectAllUsed(DifferenceKind::ToUcsByRule);
}

TEST_P(DoubleByteTableTest, EveryBmpValueEncodesAsTheCLibraryEncodesIt) {
    CodePageOracle oracle(GetParam().iconvName);
    SKIP_WITHOUT(oracle, GetParam().iconvName);
    DifferenceLedger ledger(GetParam().name);
    int failures = 0;
    for (uint32_t value = GetParam().firstLookedUpValue; value <= 0xFFFF; ++value) {
        if (value >= 0xD800 && value <= 0xDFFF) {
            continue;
        }
        uint32_t ours = FromUcs(value);
        std::optional<std::string> out = oracle.Encode(value);
        // Failed conversions and outputs of unexpected length both end as kNone, so they match a
        // value the table leaves out.
        std::optional<uint32_t> code = out ? GetParam().codeOf(*out) : std::nullopt;
        uint32_t theirs = code.value_or(kNone);
        if (ours == theirs) {
            continue;
        }
        // The reverse of the rule check in the decoding test: U+E000 has no pair, and the computed
        // code must be the one iconv wrote.
        if (ours == kNone && ledger.Find(DifferenceKind::FromUcsByRule, value)) {
            EXPECT_EQ(GetParam().userDefinedCode(value), theirs) << "U+" << Hex(value);
            continue;
        }
        if (!ledger.Find(DifferenceKind::FromUcs, value) && ++failures <= 20) {
            ADD_FAILURE() << "U+" << Hex(value) << ": table " << Hex(ours) << ", iconv "
                          << (out ? Hex(theirs) : "none");
        }
    }
    EXPECT_EQ(failures, 0) << "values that differ from iconv (first 20 shown)";
    ledger.ExpectAllUsed(DifferenceKind::FromUcs);
    ledger.ExpectAllUsed(DifferenceKind::FromUcsByRule);
}

TEST_P(DoubleByteTableTest, RoundTrips) {
    DifferenceLedger ledger(GetParam().name);
    // Every encoded value decodes back, except the encoder's fallbacks.
    for (size_t i = 0; i < table().fromUcsCount; ++i) {
        const CodePair& pair = table().fromUcs[i];
        uint32_t back = ToUcs(pair.to);
        EXPECT_NE(back, kNone) << "U+" << Hex(pair.from) << " encodes to unknown code "
                               << Hex(pair.to);
        // A fallback borrows the code of a similar character: U+301C encodes to 8160 in Shift-JIS,
        // which decodes to U+FF5E. Such a value needs a OneWay entry.
        if (back != pair.from && !ledger.Find(DifferenceKind::OneWay, pair.from)) {
            ADD_FAILURE() << "U+" << Hex(pair.from) << " -> " << Hex(pair.to) << " -> U+"
                          << Hex(back);
        }
    }
    ledger.ExpectAllUsed(DifferenceKind::OneWay);
    // Every decoded value has a code, which decodes to the same value (where
    // several codes share a value, the encoder picks one of them).
    for (size_t i = 0; i < table().toUcsCount; ++i) {
        const CodePair& pair = table().toUcs[i];
        // The CP9xx converters pass values below 80 through, so fromUcs need not hold them.
        if (pair.to < GetParam().firstLookedUpValue) {
            continue;
        }
        uint32_t code = FromUcs(pair.to);
        EXPECT_NE(code, kNone) << Hex(pair.from) << " decodes to U+" << Hex(pair.to)
                               << ", which has no code";
        // Compares values rather than codes, so a duplicate code passes as long as the encoder's
        // choice decodes to the same character.
        EXPECT_EQ(ToUcs(code), pair.to) << Hex(pair.from);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, DoubleByteTableTest, testing::ValuesIn(kDoubleByteCases),
                         [](const testing::TestParamInfo<DoubleByteCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Fixed points ----------------------------------------------------------------

TEST(MappingTablesTest, AnchorsOfThePublishedTables) {
    // The numbers follow the index list in mapping_tables.h, so swapped tables fail here. These
    // checks do not need iconv and also run where the comparisons above are skipped.
    const SimpleTable& cp1252 = SimpleTableAt(6);
    EXPECT_EQ(SimpleToUcs(cp1252, 0x80), 0x20ACu);
    EXPECT_EQ(LookupPair(cp1252.fromUcs, cp1252.fromUcsCount, 0x20AC), 0x80);
    EXPECT_EQ(SimpleToUcs(cp1252, 0x81), kNone);

    const SimpleTable& macRoman = SimpleTableAt(1);
    EXPECT_EQ(SimpleToUcs(macRoman, 0xC6), 0x2206u);
    EXPECT_EQ(SimpleToUcs(macRoman, 0xF0), 0xF8FFu);
    EXPECT_EQ(SimpleToUcs(macRoman, 0xDB), 0x20ACu);
    EXPECT_EQ(LookupPair(macRoman.fromUcs, macRoman.fromUcsCount, 0x2206), 0xC6);
    EXPECT_EQ(LookupPair(macRoman.fromUcs, macRoman.fromUcsCount, 0xF8FF), 0xF0);

    const SimpleTable& iso8859_15 = SimpleTableAt(2);
    EXPECT_EQ(iso8859_15.firstByte, 160);
    // Byte 85 lies below firstByte, so the answer comes from the range check and not from the
    // array.
    EXPECT_EQ(SimpleToUcs(iso8859_15, 0x85), kNone);
    EXPECT_EQ(SimpleToUcs(iso8859_15, 0xA4), 0x20ACu);

    const DoubleByteTable& cp936 = DoubleByteTableFor(DoubleByteSet::Cp936);
    // In this set 80 is a complete single-byte code, so it is stored as 0080 without a lead.
    EXPECT_EQ(LookupPair(cp936.toUcs, cp936.toUcsCount, 0x80), 0x20AC);
    EXPECT_EQ(LookupPair(cp936.fromUcs, cp936.fromUcsCount, 0x20AC), 0x80);

    // The Japanese tables carry ASCII (the converters look up ASCII codes);
    // CP932 keeps 5C as the backslash.
    const DoubleByteTable& sjis = DoubleByteTableFor(DoubleByteSet::ShiftJis);
    EXPECT_EQ(LookupPair(sjis.toUcs, sjis.toUcsCount, 0x41), 0x41);
    EXPECT_EQ(LookupPair(sjis.toUcs, sjis.toUcsCount, 0x5C), 0x5C);
    EXPECT_EQ(LookupPair(sjis.fromUcs, sjis.fromUcsCount, 0x5C), 0x5C);
    const DoubleByteTable& eucJp = DoubleByteTableFor(DoubleByteSet::EucJp);
    EXPECT_EQ(LookupPair(eucJp.toUcs, eucJp.toUcsCount, 0x7F), 0x7F);
    EXPECT_EQ(LookupPair(eucJp.fromUcs, eucJp.fromUcsCount, 0x41), 0x41);
    // Wave dash: the same character in both Japanese tables.
    EXPECT_EQ(LookupPair(sjis.toUcs, sjis.toUcsCount, 0x8160), 0xFF5E);
    EXPECT_EQ(LookupPair(eucJp.toUcs, eucJp.toUcsCount, 0xA1C1), 0xFF5E);
    // A JIS X 0212 code (8F B0 A1) and a half-width katakana (8E B1).
    EXPECT_EQ(LookupPair(eucJp.toUcs, eucJp.toUcsCount, 0x3021), 0x4E02);
    EXPECT_EQ(LookupPair(eucJp.toUcs, eucJp.toUcsCount, 0xB1), 0xFF71);
}

TEST(MappingTablesTest, LookupPairFindsEveryKeyAndNothingElse) {
    // The keys include 0 and FFFF, the ends of the 16-bit range, and the missing values below sit
    // right beside keys, where a search bound off by one would show.
    const CodePair pairs[] = {{0x0000, 0x10}, {0x0041, 0x20}, {0x1234, 0x30}, {0xFFFF, 0x40}};
    const size_t count = sizeof pairs / sizeof pairs[0];
    EXPECT_EQ(LookupPair(pairs, count, 0x0000), 0x10);
    EXPECT_EQ(LookupPair(pairs, count, 0x0041), 0x20);
    EXPECT_EQ(LookupPair(pairs, count, 0x1234), 0x30);
    EXPECT_EQ(LookupPair(pairs, count, 0xFFFF), 0x40);
    for (uint16_t missing : {0x0001, 0x0040, 0x0042, 0x1233, 0x1235, 0xFFFE}) {
        EXPECT_EQ(LookupPair(pairs, count, missing), 0xFFFD) << Hex(missing);
    }
    // The array does hold 0041, but at position 1; a count of 1 must keep the search from seeing
    // it.
    EXPECT_EQ(LookupPair(pairs, 1, 0x0041), 0xFFFD);
    // An empty table is a null pointer with count 0, as in the descriptor for unknown sets, and
    // must not be read.
    EXPECT_EQ(LookupPair(nullptr, 0, 0x0041), 0xFFFD);
}

TEST(MappingTablesTest, AnIndexOutsideTheTablesMapsNothing) {
    // One index below the range, the first one past it and one far beyond.
    for (int index : {-1, kSimpleTableCount, 1000}) {
        const SimpleTable& t = SimpleTableAt(index);
        EXPECT_EQ(t.fromUcsCount, 0u);
        // Reads every entry up to byte 255, so the fallback array has to be full length and not
        // just start with undefined entries.
        for (int b = t.firstByte; b < 256; ++b) {
            EXPECT_EQ(t.toUcs[b - t.firstByte], 0xFFFD) << index << " " << b;
        }
    }
    // An enum class has int as its underlying type, so holding 99 is well defined even without an
    // enumerator for it.
    const DoubleByteTable& none = DoubleByteTableFor(static_cast<DoubleByteSet>(99));
    EXPECT_EQ(none.toUcsCount, 0u);
    EXPECT_EQ(none.fromUcsCount, 0u);
}

}  // namespace
