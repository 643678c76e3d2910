// Streaming: ConvertSome over random pieces, carrying the unconverted tail
// and with small output buffers, gives what one conversion of the whole
// input gives (output, error, where it stopped, line counters). Inputs are
// mostly valid text of the source set with some damage; marks, split
// characters and split surrogate pairs come up by themselves.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charset/charset_test_util.h"
#include "charset/charset_valid.h"

using charset_test::Find;
using charset_test::ToHex;
using charset_test::Utf8Of;

namespace {

// What a run over a whole input leaves behind. consumed counts from the start of that input in
// both runs, so a streamed run adds up the bytes of its calls to be comparable with a single call.
struct Result {
    std::string output;
    int error = 0;
    size_t consumed = 0;
    int line = 0;
    int column = 0;
};

// Makes one ConvertSome call and turns the moved pointers into lengths. The extra 16 bytes give
// even an empty input a real buffer. It does not call StartOfText, so a caller that wants mark
// handling does that first.
Result OneShot(CharSetCvt& cvt, const std::string& input) {
    std::vector<char> out(input.size() * 4 + 16);
    const char* in = input.data();
    char* o = out.data();
    Result r;
    r.error = cvt.ConvertSome(&in, input.data() + input.size(), &o, out.data() + out.size());
    r.output.assign(out.data(), o);
    r.consumed = static_cast<size_t>(in - input.data());
    r.line = cvt.LineNumber();
    r.column = cvt.CharInLine();
    return r;
}

// Feeds the input piece by piece, as a file reader does.
Result Streamed(CharSetCvt& cvt, const std::string& input, const std::vector<size_t>& cuts,
                std::mt19937& rng) {
    // cuts must be in ascending order and within the input. Equal cuts give empty pieces, and the
    // extra round after the last cut feeds what is left up to the end.
    Result r;
    std::string pending;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : input.size();
        pending.append(input, from, to - from);
        from = to;
        while (!pending.empty()) {
            bool progress = false;
            // A call that gets nowhere may lack room or input. The second try with 64 bytes tells
            // which: with room 1 a three-byte character cannot be written, with 64 it can, and if
            // that fails too the piece is too short.
            for (const size_t room : {static_cast<size_t>(1 + rng() % 12), size_t{64}}) {
                std::vector<char> out(room);
                const char* in = pending.data();
                char* o = out.data();
                const int e =
                    cvt.ConvertSome(&in, pending.data() + pending.size(), &o, out.data() + room);
                const size_t used = static_cast<size_t>(in - pending.data());
                r.output.append(out.data(), o);
                pending.erase(0, used);
                r.consumed += used;
                // No later piece can mend a code without a mapping, so the run ends here with the
                // bad bytes uncounted, where the single call stops too.
                if (e == CharSetCvt::NOMAPPING) {
                    r.error = e;
                    r.line = cvt.LineNumber();
                    r.column = cvt.CharInLine();
                    return r;
                }
                // Bytes written without any input taken count as progress as well; what was
                // written is already in r.output.
                if (used != 0 || o != out.data() || e == CharSetCvt::NONE) {
                    progress = true;
                    break;
                }
            }
            if (!progress) {
                break;  // the rest needs more input
            }
        }
    }
    // Errors of the calls in between are dropped, since a small buffer can cause them. Only bytes
    // still pending after the last piece count, and they stand for the cut-off character that the
    // single call reports.
    r.error = pending.empty() ? CharSetCvt::NONE : CharSetCvt::PARTIALCHAR;
    r.line = cvt.LineNumber();
    r.column = cvt.CharInLine();
    return r;
}

// Newline is listed three times to come up more often and move the line counters. No range touches
// D800-DFFF, so Utf8Of makes well-formed UTF-8 of each value.
std::vector<uint32_t> Candidates(std::mt19937& rng) {
    std::vector<uint32_t> c = {'\n',   '\n',   '\n',   0xFEFF,  0x20AC,
                               0xE000, 0xE757, 0xE3AC, 0x10000, 0x10FFFF};
    for (uint32_t v = 0x20; v < 0x7F; ++v) {
        c.push_back(v);
    }
    const uint32_t ranges[][2] = {
        {0xA0, 0x250},    {0x370, 0x460},   {0x2000, 0x2070}, {0x2500, 0x2580}, {0x3000, 0x3100},
        {0xFF00, 0xFFF0}, {0x4E00, 0xA000}, {0xAC00, 0xD7A4}, {0xE000, 0xE758}, {0x1F600, 0x1F650}};
    // The upper bounds are exclusive: {0xA0, 0x250} gives 0xA0 to 0x24F. Values may repeat.
    for (const auto& range : ranges) {
        for (int i = 0; i < 150; ++i) {
            c.push_back(range[0] + rng() % (range[1] - range[0]));
        }
    }
    return c;
}

// The characters a converter from UTF-8 takes.
std::vector<std::string> Alphabet(int id, const std::vector<uint32_t>& candidates) {
    std::vector<std::string> alphabet;
    for (const uint32_t v : candidates) {
        // Each candidate gets its own converter, so an error or state left by one cannot decide
        // the next.
        auto cvt = Find(CharSetApi::CsUtf8, id);
        const std::string s = Utf8Of(v);
        if (OneShot(*cvt, s).error == CharSetCvt::NONE) {
            alphabet.push_back(s);
        }
    }
    return alphabet;
}

// Joins 0 to 59 characters, so empty texts occur. The alphabet must not be empty, because its size
// is the divisor of the index.
std::string RandomText(const std::vector<std::string>& alphabet, std::mt19937& rng) {
    std::string text;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
        text += alphabet[rng() % alphabet.size()];
    }
    return text;
}

// Inserts one to three bytes and removes none, so an empty text can be damaged too. The place runs
// from 0 to the size, both ends included, and may fall inside a character. The result can still be
// valid, since the expectation comes from the single call.
void Damage(std::string& s, std::mt19937& rng) {
    static const unsigned char kBad[] = {0x80, 0xBF, 0xC0, 0xC2, 0xE2, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF8, 0xFF, 0x00, 0xD8, 0xDC};
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        const char b = static_cast<char>(rng() % 2 ? kBad[rng() % sizeof kBad] : rng() % 256);
        s.insert(s.begin() + static_cast<long>(rng() % (s.size() + 1)), b);
    }
}

// The alphabet is UTF-8 and must hold characters of the set that is not UTF-8, whichever side it
// is on. The prototype itself converts nothing, so its duplicates start each trial in the same
// state.
void CheckPair(int from, int to, const std::vector<std::string>& alphabet, std::mt19937& rng) {
    auto prototype = Find(from, to);
    auto encoder = Find(CharSetApi::CsUtf8, from == CharSetApi::CsUtf8 ? to : from);
    for (int trial = 0; trial < 150; ++trial) {
        const bool startOfText = rng() % 2;
        std::string input = RandomText(alphabet, rng);
        const bool mark = rng() % 4 == 0;
        if (mark) {
            input = "\xEF\xBB\xBF" + input;
        }
        if (from != CharSetApi::CsUtf8) {
            // Valid text of the source set, with or without its mark.
            std::unique_ptr<CharSetCvt> e(encoder->Duplicate());
            // With a mark the call is a must: the set may have no code for U+FEFF, and the
            // assertion on encoded.error would fail.
            if (mark || rng() % 2) {
                e->StartOfText();  // takes the mark off, writes one where the set has it
            }
            const Result encoded = OneShot(*e, input);
            ASSERT_EQ(encoded.error, CharSetCvt::NONE);
            input = encoded.output;
        }
        if (rng() % 3 == 0) {
            Damage(input, rng);
        }
        std::vector<size_t> cuts;
        const int pieces = static_cast<int>(rng() % 6);
        for (int i = 0; i < pieces; ++i) {
            cuts.push_back(input.empty() ? 0 : rng() % (input.size() + 1));
        }
        // Streamed subtracts neighbouring cuts as size_t; a smaller cut after a larger one would
        // wrap round to a huge length.
        std::sort(cuts.begin(), cuts.end());

        std::unique_ptr<CharSetCvt> whole(prototype->Duplicate());
        std::unique_ptr<CharSetCvt> pieces_(prototype->Duplicate());
        if (startOfText) {
            whole->StartOfText();
            pieces_->StartOfText();
        }
        const Result expected = OneShot(*whole, input);
        const Result actual = Streamed(*pieces_, input, cuts, rng);
        SCOPED_TRACE(std::string(CharSetApi::CharsetName(from)) + " -> " +
                     CharSetApi::CharsetName(to) + (startOfText ? " (start of text)" : "") +
                     " input " + ToHex(input));
        ASSERT_EQ(ToHex(actual.output), ToHex(expected.output));
        ASSERT_EQ(actual.error, expected.error);
        ASSERT_EQ(actual.consumed, expected.consumed);
        ASSERT_EQ(actual.line, expected.line);
        ASSERT_EQ(actual.column, expected.column);
    }
}

// One list of candidates serves all sets, and each set filters it into its own alphabet. UTF-8 to
// itself runs once, the other sets in both directions.
TEST(CharsetStream, PiecesGiveTheOneShotResultForEveryPair) {
    std::mt19937 rng(20240611);
    const std::vector<uint32_t> candidates = Candidates(rng);
    for (int id = 1; id < CharSetApi::CsCount; ++id) {
        const std::vector<std::string> alphabet = Alphabet(id, candidates);
        ASSERT_FALSE(alphabet.empty());
        CheckPair(CharSetApi::CsUtf8, id, alphabet, rng);
        if (id != CharSetApi::CsUtf8) {
            CheckPair(id, CharSetApi::CsUtf8, alphabet, rng);
        }
        // A failed ASSERT in CheckPair leaves only that function, so the loop has to stop itself.
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(CharsetStream, ValidatorCarriesItsStateAcrossPieces) {
    std::mt19937 rng(7);
    const std::vector<uint32_t> candidates = Candidates(rng);
    std::vector<std::string> alphabet;
    for (const uint32_t v : candidates) {
        alphabet.push_back(Utf8Of(v));
    }
    for (int trial = 0; trial < 3000; ++trial) {
        std::string input = RandomText(alphabet, rng);
        if (rng() % 2) {
            Damage(input, rng);
        }
        CharSetUTF8Valid whole;
        const char* wholeAt = nullptr;
        const int expected = whole.Check(input.data(), input.size(), &wholeAt);

        CharSetUTF8Valid pieces;
        size_t from = 0;
        int verdict = CharSetValid::kValid;
        const char* at = nullptr;
        size_t pieceStart = 0;
        // The from == 0 part lets an empty input have its one Check call. Pieces hold 0 to 6
        // bytes, and the verdict that counts is that of the last one.
        while (from < input.size() || from == 0) {
            const size_t n = std::min(input.size() - from, static_cast<size_t>(rng() % 7));
            pieceStart = from;
            verdict = pieces.Check(input.data() + from, n, &at);
            from += n;
            if (verdict == CharSetValid::kInvalid || input.empty()) {
                break;
            }
        }
        SCOPED_TRACE(ToHex(input));
        ASSERT_EQ(verdict, expected);
        if (expected == CharSetValid::kInvalid) {
            // A character begun in an earlier piece is reported at the
            // start of the piece that shows it is bad.
            const size_t wholePos = static_cast<size_t>(wholeAt - input.data());
            // If the single check points at offset 3 and the deciding piece starts at 5, 5 is
            // expected; if that piece starts at 1, it is 3.
            ASSERT_EQ(static_cast<size_t>(at - input.data()), std::max(wholePos, pieceStart));
        }
    }
}

}  // namespace
