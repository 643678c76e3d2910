// The table-driven converters against the C library's iconv: every code of
// each set's lead ranges decoded, and every value of the Basic Multilingual
// Plane (all of it for the double-byte sets, a wide sample for the others)
// encoded. The tables come from iconv themselves; what this checks is how
// the converters read them: lead ranges, the 8E/8F forms, single-byte
// results, the user-defined areas by rule, the direct indexes. Where the
// tables knowingly differ from iconv, tables/accepted_differences.h says so.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "charset/charset_test_util.h"
#include "charset/tables/accepted_differences.h"

using charset_test::ConvertOnce;
using charset_test::Find;
using charset_test::ToHex;
using charset_test::Utf8Of;

namespace {

// One iconv conversion descriptor, reset for each input.
class IconvSession {
public:
    IconvSession(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvSession() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // False when iconv stops before the end of the input.
    bool Convert(const std::string& input, std::string* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* o = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd_, &in, &inLeft, &o, &outLeft);
        if (r == static_cast<size_t>(-1) || inLeft != 0) {
            return false;
        }
        char* flushOut = o;
        iconv(cd_, nullptr, nullptr, &flushOut, &outLeft);
        out->assign(buf, flushOut);
        return true;
    }

private:
    iconv_t cd_;
};

struct TableKind {
    int id;
    const char* tableName;  // as accepted_differences.h names it
    const char* iconvName;
};

const TableKind kKinds[] = {
    {CharSetApi::CsWinOem, "Ibm437", "IBM437"},
    {CharSetApi::CsMacOsRoman, "MacOsRoman", "MACINTOSH"},
    {CharSetApi::CsIso8859_15, "Iso8859_15", "ISO-8859-15"},
    {CharSetApi::CsIso8859_5, "Iso8859_5", "ISO-8859-5"},
    {CharSetApi::CsKoi8R, "Koi8R", "KOI8-R"},
    {CharSetApi::CsCp1251, "Cp1251", "CP1251"},
    {CharSetApi::CsWinAnsi, "Cp1252", "CP1252"},
    {CharSetApi::CsCp850, "Ibm850", "IBM850"},
    {CharSetApi::CsCp858, "Ibm858", "IBM858"},
    {CharSetApi::CsCp1253, "Cp1253", "CP1253"},
    {CharSetApi::CsIso8859_7, "Iso8859_7", "ISO-8859-7"},
    {CharSetApi::CsCp737, "Cp737", "CP737"},
    {CharSetApi::CsCp1250, "Cp1250", "CP1250"},
    {CharSetApi::CsCp852, "Ibm852", "IBM852"},
    {CharSetApi::CsIso8859_2, "Iso8859_2", "ISO-8859-2"},
    {CharSetApi::CsIso8859_1, "Iso8859_1", "ISO-8859-1"},
    {CharSetApi::CsShiftJis, "ShiftJis", "CP932"},
    {CharSetApi::CsEucJp, "EucJp", "EUC-JP-MS"},
    {CharSetApi::CsCp949, "Cp949", "CP949"},
    {CharSetApi::CsCp936, "Cp936", "CP936"},
    {CharSetApi::CsCp950, "Cp950", "CP950"},
};

bool Accepted(const char* table, DifferenceKind kind, uint32_t code) {
    for (const AcceptedDifference& d : kAcceptedDifferences) {
        if (d.kind == kind && std::strcmp(d.table, table) == 0 && code >= d.first &&
            code <= d.last) {
            return true;
        }
    }
    return false;
}

int Utf8Length(const std::string& s) {
    int n = 0;
    for (const char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// Every input the decoder of a set distinguishes, with the code the
// differences list uses for it.
void ForEachCode(int id, const std::function<void(const std::string&, uint32_t)>& visit) {
    auto byte = [](unsigned b) { return std::string(1, static_cast<char>(b)); };
    for (unsigned b = 0; b < 256; ++b) {
        visit(byte(b), b);
    }
    std::function<bool(unsigned)> isLead;
    switch (id) {
        case CharSetApi::CsShiftJis:
            isLead = [](unsigned b) { return (b >= 0x81 && b <= 0xA0) || b >= 0xE0; };
            break;
        case CharSetApi::CsEucJp:
            isLead = [](unsigned b) { return b >= 0x80 && b != 0x8F; };
            for (unsigned b1 = 0xA1; b1 < 0xFF; ++b1) {
                for (unsigned b2 = 0xA1; b2 < 0xFF; ++b2) {
                    visit("\x8F" + byte(b1) + byte(b2), ((b1 << 8) | b2) - 0x8080);
                }
            }
            break;
        case CharSetApi::CsCp949:
            isLead = [](unsigned b) { return b >= 0x81 && b <= 0xFD && b != 0xC9; };
            break;
        case CharSetApi::CsCp936:
            isLead = [](unsigned b) { return b >= 0x81 && b <= 0xFE; };
            break;
        case CharSetApi::CsCp950:
            isLead = [](unsigned b) {
                return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
            };
            break;
        default:
            return;
    }
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        if (isLead(lead)) {
            for (unsigned trail = 0; trail < 256; ++trail) {
                visit(byte(lead) + byte(trail), (lead << 8) | trail);
            }
        }
    }
}

TEST(CharsetIconv, DecodersAgree) {
    for (const TableKind& kind : kKinds) {
        SCOPED_TRACE(kind.tableName);
        IconvSession iconv("UTF-8", kind.iconvName);
        ASSERT_TRUE(iconv.ok());
        auto cvt = Find(kind.id, CharSetApi::CsUtf8);
        int checked = 0;
        ForEachCode(kind.id, [&](const std::string& input, uint32_t code) {
            if (code < 0x21 || Accepted(kind.tableName, DifferenceKind::ToUcs, code)) {
                return;
            }
            const charset_test::Outcome ours = ConvertOnce(*cvt, input);
            std::string theirs;
            const bool theirsOk = iconv.Convert(input, &theirs);
            if (ours.error == CharSetCvt::NONE) {
                EXPECT_TRUE(theirsOk && theirs == ours.output)
                    << ToHex(input) << ": " << ToHex(ours.output) << " vs " << ToHex(theirs);
            } else if (ours.error == CharSetCvt::PARTIALCHAR) {
                // Only a lead byte alone is a cut-off code.
                EXPECT_EQ(input.size(), 1u) << ToHex(input);
            } else {
                // iconv may read the bytes as more than one character where
                // the set's lead ranges make them one code.
                EXPECT_TRUE(!theirsOk || Utf8Length(theirs) > 1)
                    << ToHex(input) << ": error " << ours.error << " vs " << ToHex(theirs);
            }
            ++checked;
        });
        EXPECT_GT(checked, 90);
    }
}

TEST(CharsetIconv, EncodersAgree) {
    for (const TableKind& kind : kKinds) {
        SCOPED_TRACE(kind.tableName);
        IconvSession iconv(kind.iconvName, "UTF-8");
        ASSERT_TRUE(iconv.ok());
        auto cvt = Find(CharSetApi::CsUtf8, kind.id);
        const bool doubleByte = kind.id == CharSetApi::CsShiftJis ||
                                kind.id == CharSetApi::CsEucJp || kind.id >= CharSetApi::CsCp949;
        for (uint32_t v = 0x80; v < 0x10000; ++v) {
            if ((v >= 0xD800 && v < 0xE000) ||
                (!doubleByte && v >= 0x3000 && v < 0xE000 && v % 17 != 0)) {
                continue;
            }
            if (Accepted(kind.tableName, DifferenceKind::FromUcs, v)) {
                continue;
            }
            const std::string input = Utf8Of(v);
            const charset_test::Outcome ours = ConvertOnce(*cvt, input);
            std::string theirs;
            const bool theirsOk = iconv.Convert(input, &theirs);
            if (ours.error == CharSetCvt::NONE) {
                EXPECT_TRUE(theirsOk && theirs == ours.output)
                    << std::hex << "U+" << v << ": " << ToHex(ours.output) << " vs "
                    << ToHex(theirs);
            } else {
                EXPECT_FALSE(theirsOk)
                    << std::hex << "U+" << v << ": iconv gives " << ToHex(theirs);
            }
        }
    }
}

}  // namespace
