// The UTF-8 validator and the checked decoders against python3's strict
// UTF-8 decoder: the same verdict, the same stopping place, the same
// characters; and lenient conversion against python3 replacing each
// ill-formed piece with "?".
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charset/charset_test_util.h"
#include "charset/charset_valid.h"
#include "tools/testsupport/process_runner.h"

using charset_test::ConvertOnce;
using charset_test::Find;
using charset_test::Hex;
using charset_test::ToHex;
using charset_test::Utf8Of;

namespace {

// For each input line of hex: "<verdict> <start> <utf-32be hex>/<lenient utf-32be hex>",
// verdict ok, bad or cut; start is where strict decoding fails; the first
// text is what decodes before that.
const char* const kOracle = R"PY(
import codecs, sys
codecs.register_error("q", lambda e: ("?", e.end))
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    try:
        text = data.decode("utf-8")
        verdict, start = "ok", len(data)
    except UnicodeDecodeError as e:
        verdict = "cut" if e.reason == "unexpected end of data" else "bad"
        start = e.start
        text = data[:start].decode("utf-8")
    lenient = data.decode("utf-8", errors="q")
    print(verdict, start, text.encode("utf-32-be").hex() + "/" + lenient.encode("utf-32-be").hex())
)PY";

// The first part crosses 26 lead bytes with the second, third and fourth bytes and adds each
// string twice, bare and wrapped: 26 * 12 * 4 * 3 * 2 = 7488 inputs. The second part adds 3000
// random strings. Duplicates do no harm, since inputs and verdicts are matched by index.
std::vector<std::string> Inputs() {
    std::vector<std::string> inputs;
    // Values sit on both sides of each limit for a lead byte, such as C1 and C2 or F4 and F5.
    const unsigned char leads[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                   0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
    // -1 ends the string at this place. 8F/90 and 9F/A0 straddle the narrower limits that hold
    // after F0, F4, E0 and ED.
    const int seconds[] = {-1, 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    const int thirds[] = {-1, 0x80, 0xBF, 0xC0};
    const int fourths[] = {-1, 0x80, 0x41};
    for (const unsigned char a : leads) {
        for (const int b : seconds) {
            for (const int c : thirds) {
                for (const int d : fourths) {
                    std::string s(1, static_cast<char>(a));
                    // The first negative entry drops the later ones too, so no string has a gap: b
                    // = -1 gives just the lead byte whatever c and d are.
                    for (const int x : {b, c, d}) {
                        if (x < 0) {
                            break;
                        }
                        s += static_cast<char>(x);
                    }
                    inputs.push_back(s);
                    // The wrapped form moves the failure off position 0 and puts a byte after a
                    // truncated character. E2 82 alone is "cut" at 0, but 61 E2 82 7A is "bad" at
                    // 1.
                    inputs.push_back("a" + s + "z");
                }
            }
        }
    }
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int n = 1 + static_cast<int>(rng() % 16);
        for (int j = 0; j < n; ++j) {
            // About a quarter of the pieces are arbitrary bytes, a quarter lone continuation
            // bytes, and half encoded characters, so long well-formed runs and breaks within them
            // both turn up.
            switch (rng() % 4) {
                case 0:
                    s += static_cast<char>(rng() % 256);
                    break;
                case 1:
                    s += static_cast<char>(0x80 + rng() % 64);
                    break;
                default:
                    // Two times in three the value is below 0x10000; otherwise it lies between
                    // 0x10000 and 0x10FFFF, the last code point.
                    s += Utf8Of(rng() % 3 ? rng() % 0x10000 : 0x10000 + rng() % 0x100000);
                    break;
            }
        }
        inputs.push_back(s);
    }
    return inputs;
}

struct Verdict {
    std::string kind;
    // For "ok" this is the length of the input.
    size_t start = 0;
    std::string decoded;  // UTF-32BE of what decodes before start
    std::string lenient;  // UTF-32BE with "?" for ill-formed pieces
};

// Sends one line of hex per input and reads one line back for each, so the result has the order of
// `inputs`. If python3 is missing or fails, the vector comes back short and SetUp stops the tests.
std::vector<Verdict> AskPython(const std::vector<std::string>& inputs) {
    std::string request;
    for (const std::string& s : inputs) {
        request += ToHex(s) + "\n";
    }
    q7vc::testsupport::ProcessOptions options;
    options.stdinText = request;
    const q7vc::testsupport::ProcessResult r =
        q7vc::testsupport::runProcess({"python3", "-c", kOracle}, options);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Verdict> verdicts;
    std::istringstream lines(r.out);
    std::string kind;
    std::string texts;
    size_t start;
    // The slash is printed even when both texts are empty, so the third field is never blank and
    // the reads stay in step. The input C0 gives "bad 0 /0000003f": nothing decoded, then one "?".
    while (lines >> kind >> start >> texts) {
        const size_t slash = texts.find('/');
        verdicts.push_back(
            {kind, start, Hex(texts.substr(0, slash)), Hex(texts.substr(slash + 1))});
    }
    return verdicts;
}

// Python runs once for the whole suite; the tests share both vectors and only read them.
class Utf8Oracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs = new std::vector<std::string>(Inputs());
        verdicts = new std::vector<Verdict>(AskPython(*inputs));
    }
    static void TearDownTestSuite() {
        delete inputs;
        delete verdicts;
    }
    // A fatal failure here skips the test body, so the loops may index `verdicts` with positions
    // taken from `inputs`.
    void SetUp() override { ASSERT_EQ(verdicts->size(), inputs->size()); }

    static std::vector<std::string>* inputs;
    static std::vector<Verdict>* verdicts;
};

std::vector<std::string>* Utf8Oracle::inputs = nullptr;
std::vector<Verdict>* Utf8Oracle::verdicts = nullptr;

// Translates the oracle's word into the converter's error code; "cut" is what is left after the
// other two.
int ExpectedError(const Verdict& v) {
    return v.kind == "ok"    ? CharSetCvt::NONE
           : v.kind == "bad" ? CharSetCvt::NOMAPPING
                             : CharSetCvt::PARTIALCHAR;
}

TEST_F(Utf8Oracle, ValidatorAgrees) {
    for (size_t i = 0; i < inputs->size(); ++i) {
        const std::string& s = (*inputs)[i];
        const Verdict& v = (*verdicts)[i];
        SCOPED_TRACE(ToHex(s));
        // A new validator for each input, since a cut input leaves its state waiting for more
        // bytes.
        CharSetUTF8Valid valid;
        const char* at = nullptr;
        const int r = valid.Check(s.data(), s.size(), &at);
        EXPECT_EQ(r, v.kind == "ok"    ? CharSetValid::kValid
                     : v.kind == "bad" ? CharSetValid::kInvalid
                                       : CharSetValid::kPartial);
        // This holds for all three verdicts: the end of the data when valid, otherwise the start
        // of the character that failed or was cut off.
        EXPECT_EQ(static_cast<size_t>(at - s.data()), v.start);
    }
}

// Looks at whole four-byte units for 00 00 FD D0 to 00 00 FD EF.
bool HasFdNonCharacter(const std::string& utf32be) {
    for (size_t i = 0; i + 4 <= utf32be.size(); i += 4) {
        // Plain char may be signed, and then FD would compare as a negative number.
        const unsigned hi = static_cast<unsigned char>(utf32be[i + 2]);
        const unsigned lo = static_cast<unsigned char>(utf32be[i + 3]);
        if (utf32be[i] == 0 && utf32be[i + 1] == 0 && hi == 0xFD && lo >= 0xD0 && lo <= 0xEF) {
            return true;
        }
    }
    return false;
}

// Each input goes through newly found converters, so no state passes between inputs. For 61 E2 82
// 7A each must report NOMAPPING with the cursor at 1 and have written just the "a".
TEST_F(Utf8Oracle, CheckedDecodersAgree) {
    for (size_t i = 0; i < inputs->size(); ++i) {
        const std::string& s = (*inputs)[i];
        const Verdict& v = (*verdicts)[i];
        SCOPED_TRACE(ToHex(s));
        auto utf32 = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf32Be);
        const charset_test::Outcome r32 = ConvertOnce(*utf32, s);
        EXPECT_EQ(r32.error, ExpectedError(v));
        EXPECT_EQ(r32.cursor, v.start);
        EXPECT_EQ(ToHex(r32.output), ToHex(v.decoded));

        // UTF-16 stops in the same place and says the same (back through
        // the UTF-16 reader, which refuses U+FDD0-U+FDEF).
        auto utf16 = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf16Le);
        const charset_test::Outcome r16 = ConvertOnce(*utf16, s);
        EXPECT_EQ(r16.error, ExpectedError(v));
        EXPECT_EQ(r16.cursor, v.start);
        auto back = Find(CharSetApi::CsUtf16Le, CharSetApi::CsUtf8);
        if (!HasFdNonCharacter(v.decoded)) {
            const charset_test::Outcome again = ConvertOnce(*back, r16.output);
            // Well-formed UTF-8 spells each character in one way only, so the way back must give
            // exactly the source bytes before the stop.
            EXPECT_EQ(again.output, s.substr(0, v.start));
        }

        // The validating copy.
        auto copy = Find(CharSetApi::CsUtf8Bom, CharSetApi::CsUtf8);
        const charset_test::Outcome rc = ConvertOnce(*copy, s);
        EXPECT_EQ(rc.error, ExpectedError(v));
        EXPECT_EQ(rc.cursor, v.start);
        // A failing copy must still deliver all that came before the bad character.
        EXPECT_EQ(rc.output, s.substr(0, v.start));
    }
}

TEST_F(Utf8Oracle, LenientReplacesEachIllFormedPiece) {
    // One converter serves all the inputs, so anything a bad or cut input left behind would show
    // in the next result.
    auto utf32 = Find(CharSetApi::CsUtf8, CharSetApi::CsUtf32Be);
    for (size_t i = 0; i < inputs->size(); ++i) {
        const std::string& s = (*inputs)[i];
        SCOPED_TRACE(ToHex(s));
        int length = 0;
        const char* out = utf32->ConvertAllLenient(s.data(), static_cast<int>(s.size()), &length);
        ASSERT_NE(out, nullptr);
        // The length is passed explicitly because UTF-32 text is full of zero bytes. E2 41 must
        // give 00 00 00 3F 00 00 00 41.
        EXPECT_EQ(ToHex(std::string(out, static_cast<size_t>(length))),
                  ToHex((*verdicts)[i].lenient));
    }
}

}  // namespace
