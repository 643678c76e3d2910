// TransDict and TransDictQues: with a converter that fails on a marker byte
// for every failure branch, and with real converters against iconv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charset/charset_test_util.h"
#include "charset/trans_dict.h"
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

using charset_test::Find;

namespace {

// Copies bytes, but a 0xFF byte has no mapping.
class MarkerCvt : public CharSetCvt {
public:
    CharSetCvt* Duplicate() const override { return new MarkerCvt; }
    CharSetCvt* Inverse() const override { return new MarkerCvt; }
    // Both pointers advance with each copied byte, so on an early return *in stands at the first
    // byte not converted. For "a", 0xFF, "b" one byte is written and *in is left on the 0xFF.
    int ConvertSome(const char** in, const char* inEnd, char** out, const char* outEnd) override {
        while (*in < inEnd) {
            if (static_cast<unsigned char>(**in) == 0xFF) {
                return lastError = NOMAPPING;
            }
            // This is checked after the marker, so a 0xFF gives NOMAPPING even when the output is
            // full.
            if (*out == outEnd) {
                return lastError = PARTIALCHAR;
            }
            *(*out)++ = *(*in)++;
        }
        return lastError = NONE;
    }
};

// Null becomes readable text, so a failed lookup shows up as a mismatch instead of a null
// dereference.
std::string Text(const StrPtr* p) {
    return p ? std::string(p->Chars(), static_cast<size_t>(p->Len())) : "(null)";
}

std::string Messages(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return std::string(out.Chars(), static_cast<size_t>(out.Len()));
}

TEST(TransDict, LooksUpConvertsAndCaches) {
    StrBufDict wrapped;
    wrapped.SetVar("name", "value");
    ErrorInfo e;
    TransDict dict(&wrapped, new MarkerCvt, &e);
    const StrPtr* v = dict.GetVar("name");
    EXPECT_EQ(Text(v), "value");
    EXPECT_TRUE(e.IsEmpty());
    // The cached pair answers from now on, and the view stays put.
    wrapped.ClearVars();
    // Each round drops and stores "other" again, which changes the cache around the entry for
    // "name".
    for (int i = 0; i < 50; ++i) {
        dict.SetVar("other", "x");
    }
    // This compares pointers, not text: the entry must not have moved, and with the wrapped
    // dictionary empty only the cache can supply it.
    EXPECT_EQ(dict.GetVar("name"), v);
    EXPECT_EQ(Text(v), "value");
    EXPECT_EQ(dict.GetVar("missing"), nullptr);
    // A missing name is not a conversion failure, so the attached error stays empty. The message
    // appears only when the caller passes its own ErrorInfo, by way of the base report.
    EXPECT_TRUE(e.IsEmpty());
    ErrorInfo report;
    EXPECT_EQ(dict.GetVar("missing", &report), nullptr);
    EXPECT_EQ(Messages(report), "Required parameter 'missing' not set!");
}

TEST(TransDict, NameThatCannotBeConvertedIsReportedOnce) {
    StrBufDict wrapped;
    ErrorInfo e;
    TransDict dict(&wrapped, new MarkerCvt, &e);
    // The name fails before the wrapped dictionary is asked. Its bytes, 0x6E for "n" and then
    // 0xFF, give the "6EFF" expected below.
    EXPECT_EQ(dict.GetVar("n\xFF"), nullptr);
    EXPECT_TRUE(dict.TranslationFailed());
    EXPECT_EQ(e.MessageCount(), 1);
    EXPECT_EQ(Messages(e), "No Translation for parameter 'n\xFF' value '6EFF'!");
    // The next lookup starts afresh.
    wrapped.SetVar("ok", "1");
    EXPECT_EQ(Text(dict.GetVar("ok")), "1");
    EXPECT_FALSE(dict.TranslationFailed());
    EXPECT_TRUE(e.IsEmpty());
}

TEST(TransDict, ValueThatCannotBeConverted) {
    StrBufDict wrapped;
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    wrapped.SetVar("k",
                   "a\xFF"
                   "b");
    ErrorInfo e;
    TransDict dict(&wrapped, new MarkerCvt, &e);
    EXPECT_EQ(dict.GetVar("k"), nullptr);
    EXPECT_EQ(Messages(e), "No Translation for parameter 'k' value '61FF62'!");
    // A value that failed is not cached, so the next lookup tries the conversion again.
    EXPECT_EQ(dict.Count(), 0);

    // Without an attached error nothing is reported, but the caller can ask.
    TransDict quiet(&wrapped, new MarkerCvt);
    EXPECT_EQ(quiet.GetVar("k"), nullptr);
    ErrorInfo later;
    // The lookup fails again and leaves its failure recorded, so the report into later carries the
    // hex bytes rather than the "not set" text.
    EXPECT_EQ(quiet.GetVar("k", &later), nullptr);
    EXPECT_EQ(Messages(later), "No Translation for parameter 'k' value '61FF62'!");
}

TEST(TransDict, StoreConvertsTheValueOnly) {
    StrBufDict wrapped;
    ErrorInfo e;
    TransDict dict(&wrapped, new MarkerCvt, &e);
    dict.SetVar("n", "v\xFF");
    EXPECT_EQ(wrapped.Count(), 0);
    EXPECT_EQ(Messages(e), "No Translation for parameter 'n' value '76FF'!");
    dict.SetVar("n", "v");
    EXPECT_EQ(Text(wrapped.GetVar("n")), "v");
    // This is answered from the pair that the successful store cached.
    EXPECT_EQ(Text(dict.GetVar("n")), "v");
}

TEST(TransDict, VarAtSubstitutesWhatCannotBeConverted) {
    StrBufDict wrapped;
    wrapped.SetVar("a\xFF", "1");
    wrapped.SetVar("b", "2\xFF");
    wrapped.SetVar("c", "3");
    ErrorInfo e;
    TransDict dict(&wrapped, new MarkerCvt, &e);
    StrPtr name;
    StrPtr value;
    // The name at index 0 fails but its value is still converted, so the call returns 1 with a
    // substitute name and the real value.
    ASSERT_EQ(dict.VarAt(0, name, value), 1);
    EXPECT_EQ(Text(&name), "variable0");
    EXPECT_EQ(Text(&value), "1");
    EXPECT_EQ(Messages(e), "No Translation for parameter 'variable0' value '61FF'!");
    ASSERT_EQ(dict.VarAt(1, name, value), 1);
    EXPECT_EQ(Text(&name), "b");
    EXPECT_EQ(Text(&value), "untranslatable");
    ASSERT_EQ(dict.VarAt(2, name, value), 1);
    EXPECT_EQ(Text(&name), "c");
    EXPECT_EQ(Text(&value), "3");
    // Index 2 converted without trouble, and each call starts by clearing the failure left by the
    // one before.
    EXPECT_FALSE(dict.TranslationFailed());
    EXPECT_EQ(dict.VarAt(3, name, value), 0);
    // Enumerating twice does not grow the cache.
    StrBufDict copy;
    copy.CopyVars(dict);
    // The second pass produces the same three names, "variable0", "b" and "c", and each replaces
    // its earlier entry in both dictionaries.
    copy.CopyVars(dict);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(dict.Count(), 3);
}

TEST(TransDict, RealConvertersAgreeWithIconv) {
    StrBufDict wrapped;  // UTF-8, as the server sends
    wrapped.SetVar("desc", "caf\xC3\xA9 \xE2\x82\xAC");
    wrapped.SetVar("han", "\xE4\xB8\x80");
    ErrorInfo e;
    // release() hands the converter over, because the TransDict deletes it.
    TransDict dict(&wrapped, Find(CharSetApi::CsUtf8, CharSetApi::CsWinAnsi).release(), &e);
    std::string expected;
    ASSERT_TRUE(charset_test::Iconv("CP1252", "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", &expected));
    EXPECT_EQ(Text(dict.GetVar("desc")), expected);
    EXPECT_EQ(dict.GetVar("han"), nullptr);
    // The hex shows the text as it was before conversion, here the three UTF-8 bytes of one
    // character that Windows-1252 lacks.
    EXPECT_EQ(Messages(e), "No Translation for parameter 'han' value 'E4B880'!");

    // This exercises the inverse converter: each 0xE9 becomes the two bytes C3 A9, while "t" stays
    // one byte.
    dict.SetVar("local", "\xE9t\xE9");
    ASSERT_TRUE(charset_test::Iconv("UTF-8", "CP1252", "\xE9t\xE9", &expected));
    EXPECT_EQ(Text(wrapped.GetVar("local")), expected);
}

TEST(TransDictQues, ShowsWhatCannotBeConvertedAsQuestionMarks) {
    StrBufDict wrapped;
    wrapped.SetVar("fmt0", "x \xE4\xB8\x80 y");
    wrapped.SetVar("arg", "\xE2\x82\xAC");
    // The value ends in the first two bytes of a three-byte sequence, so it is malformed rather
    // than unmappable. The lenient conversion still gives a single "?" for the pair.
    wrapped.SetVar("bad", "a\xE2\x82");
    TransDict dict(&wrapped, Find(CharSetApi::CsUtf8, CharSetApi::CsWinAnsi).release());
    // ques borrows from dict. Being declared later, it is destroyed first.
    TransDictQues ques(dict);
    // One "?" stands for the whole three-byte character, not one for each byte.
    EXPECT_EQ(Text(ques.GetVar("fmt0")), "x ? y");
    EXPECT_EQ(Text(ques.GetVar("arg")), "\x80");
    EXPECT_EQ(Text(ques.GetVar("bad")), "a?");
    EXPECT_EQ(ques.GetVar("none"), nullptr);
    // The enumeration goes on past values that need substitution.
    StrBufDict copy;
    // Here "fmt0" and "bad" fail the exact conversion and take the lenient one, while "arg"
    // converts exactly to the single byte 0x80.
    copy.CopyVars(ques);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(Text(copy.GetVar("fmt0")), "x ? y");
    EXPECT_EQ(Text(copy.GetVar("arg")), "\x80");
    EXPECT_EQ(Text(copy.GetVar("bad")), "a?");
    // Names are taken as they are.
    wrapped.SetVar("\xC3\xA9", "v");
    // The UTF-8 bytes of the name reach the wrapped dictionary untouched, whereas a TransDict
    // would first convert them as local text.
    EXPECT_EQ(Text(ques.GetVar("\xC3\xA9")), "v");
}

}  // namespace
