// UTF-8 to and from UTF-16 against a model that converts one character at a
// time: random texts of ASCII runs (long enough for the word-at-a-time
// paths), characters of every length, and damage (stray and cut bytes, lone
// surrogates, U+FDD0-U+FDEF, odd trailing bytes). Each input is converted
// with its end at every byte and with many output sizes, and in random
// pieces carrying the unconverted tail; the outcome, both cursors, the bytes
// written and the line counters must match the model's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "charset/charset_cvt_utf.h"
#include "charset/charset_test_util.h"

using charset_test::ToHex;
using charset_test::Utf8Of;

namespace {

// What the model carries from one call to the next, as the converter does inside itself.
// startOfText stays set until a call has enough input, and room where a mark is to be written, to
// settle the mark. order can change when a swapped mark is read.
struct ModelState {
    bool startOfText = false;
    int order = 1;  // 1 little-endian, 0 big-endian
    int64_t line = 1;
    int64_t column = 0;
};

// The outcome of one call; consumed and output cover that call alone, not the whole text.
struct Step {
    int error = CharSetCvt::NONE;
    size_t consumed = 0;
    std::string output;
};

// A column is one code point, however many bytes or units it takes: after a newline and U+1F600
// the column is 1. A mark taken off at the start of text does not pass through here.
void Count(uint32_t v, ModelState* st) {
    if (v == '\n') {
        ++st->line;
        st->column = 0;
    } else {
        ++st->column;
    }
}

// u must be one 16-bit unit; larger values have to be split into surrogates first. 0x20AC gives AC
// 20 in little-endian order and 20 AC in big-endian.
void Put16(std::string* o, uint32_t u, bool little) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    if (little) {
        *o += lo;
        *o += hi;
    } else {
        *o += hi;
        *o += lo;
    }
}

// Strict UTF-8 decoding of the character at p: 0 and *value/*length when it
// is well-formed, 1 when it is not, 2 when the input cuts a well-formed
// prefix off.
int DecodeModel(const unsigned char* p, const unsigned char* end, uint32_t* value, int* length) {
    // The caller must make sure that p is before end, as the first byte is read unchecked.
    const unsigned b0 = p[0];
    int need;
    uint32_t v;
    // The bounds of the next byte. Some lead bytes narrow them for the second byte only, and the
    // loop widens them again after it.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) {
        *value = b0;
        *length = 1;
        return 0;
    } else if (b0 < 0xC2) {
        // 0x80 to 0xBF cannot start a character, and C0 or C1 could only spell values below 0x80
        // in two bytes.
        return 1;
    } else if (b0 < 0xE0) {
        need = 1;
        v = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 2;
        v = b0 & 0x0F;
        // E0 with a second byte below A0 would spell a value under 0x800, which has a shorter
        // form.
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        // ED A0 80 would be 0xD800, so the limit 9F keeps surrogates out.
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 < 0xF5) {
        need = 3;
        v = b0 & 0x07;
        // F0 90 80 80 is 0x10000, the first value that needs four bytes; F4 8F BF BF is 0x10FFFF,
        // the last one allowed.
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    for (int i = 1; i <= need; ++i) {
        // Bytes are judged in order up to the cut, so a prefix that is already wrong is not taken
        // for a cut one: E0 alone gives 2, E0 80 gives 1.
        if (p + i >= end) {
            return 2;
        }
        if (p[i] < lo || p[i] > hi) {
            return 1;
        }
        lo = 0x80;
        hi = 0xBF;
        // For E2 82 AC, v goes from 2 to 0x82 to 0x20AC.
        v = (v << 6) | (p[i] & 0x3F);
    }
    *value = v;
    *length = need + 1;
    return 0;
}

Step ModelToUtf16(ModelState* st, bool writeBom, const std::string& in, size_t room) {
    Step r;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const se = s + in.size();
    // An empty input settles nothing and leaves startOfText set for the next call.
    if (st->startOfText && s < se) {
        static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
        size_t n = 0;
        while (n < 3 && s + n < se && s[n] == kMark[n]) {
            ++n;
        }
        // EF BB at the end of the input may still become a mark, so the call takes nothing and
        // waits. EF BC does not match, and is left to the loop as text.
        const bool isMark = n > 0 && (n == 3 || s + n == se);
        if (isMark && n < 3) {
            r.error = CharSetCvt::PARTIALCHAR;
            return r;
        }
        if (writeBom) {
            // This is checked before anything is consumed or the flag is cleared, so the same call
            // can be repeated with more room.
            if (room < 2) {
                r.error = CharSetCvt::PARTIALCHAR;
                return r;
            }
            Put16(&r.output, 0xFEFF, st->order == 1);
        }
        if (isMark) {
            s += 3;
            r.consumed = 3;
        }
        // Cleared even if no character fits after the mark; otherwise the next call would write a
        // second one.
        st->startOfText = false;
    }
    const bool little = st->order == 1;
    while (s < se) {
        uint32_t v;
        int length;
        const int status = DecodeModel(s, se, &v, &length);
        // Decoding comes before the room check, so a bad character gives NOMAPPING even when the
        // output is full.
        if (status != 0) {
            r.error = status == 1 ? CharSetCvt::NOMAPPING : CharSetCvt::PARTIALCHAR;
            break;
        }
        const size_t size = v < 0x10000 ? 2 : 4;
        // A character is written whole or not at all, so a pair is not split between calls. The
        // output does not grow past room, which keeps the subtraction from wrapping.
        if (room - r.output.size() < size) {
            r.error = CharSetCvt::PARTIALCHAR;
            break;
        }
        if (v < 0x10000) {
            Put16(&r.output, v, little);
        } else {
            // U+1F600 less 0x10000 is 0xF600; its upper part 0x3D gives D83D, its low ten bits
            // 0x200 give DE00.
            Put16(&r.output, 0xD800 | ((v - 0x10000) >> 10), little);
            Put16(&r.output, 0xDC00 | ((v - 0x10000) & 0x3FF), little);
        }
        Count(v, st);
        s += length;
        r.consumed += static_cast<size_t>(length);
    }
    return r;
}

Step ModelToUtf8(ModelState* st, const std::string& in, size_t room) {
    Step r;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const se = s + in.size();
    // Reads the order from st each time, so a swapped mark changes how all later units are read.
    const auto get = [&](const unsigned char* p) {
        return st->order == 1 ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
    };
    if (st->startOfText && s < se) {
        if (se - s < 2) {
            r.error = CharSetCvt::PARTIALCHAR;
            return r;
        }
        const uint32_t u = get(s);
        // FE FF read as little-endian is 0xFFFE, which shows that the text is big-endian. The mark
        // is consumed in either order but neither written nor counted, and the new order stays in
        // st for later calls.
        if (u == 0xFEFF || u == 0xFFFE) {
            if (u == 0xFFFE) {
                st->order ^= 1;
            }
            s += 2;
            r.consumed = 2;
        }
        st->startOfText = false;
    }
    while (se - s >= 2) {
        uint32_t u = get(s);
        int units = 1;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            r.error = CharSetCvt::NOMAPPING;
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The low half may come with the next piece, so the high one is left unconsumed. A
            // following unit that is there but not a low surrogate is an error at once.
            if (se - s < 4) {
                r.error = CharSetCvt::PARTIALCHAR;
                break;
            }
            const uint32_t low = get(s + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                r.error = CharSetCvt::NOMAPPING;
                break;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            units = 2;
        }
        // Only this direction refuses these values; ModelToUtf16 lets them through. The test
        // stands before the room check and so wins over a full buffer.
        if (u >= 0xFDD0 && u <= 0xFDEF) {
            r.error = CharSetCvt::NOMAPPING;
            break;
        }
        const std::string bytes = Utf8Of(u);
        if (room - r.output.size() < bytes.size()) {
            r.error = CharSetCvt::PARTIALCHAR;
            break;
        }
        r.output += bytes;
        Count(u, st);
        s += 2 * units;
        r.consumed += 2 * static_cast<size_t>(units);
    }
    // One odd byte is left over. An error set in the loop is kept, as it names an earlier
    // position.
    if (r.error == CharSetCvt::NONE && s < se) {
        r.error = CharSetCvt::PARTIALCHAR;
    }
    return r;
}

// The model counts in 64 bits; the converter's counters are expected to stop at INT32_MAX.
int64_t Saturated(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v;
}

// Characters for the texts: mostly ASCII (with newlines), some of every
// UTF-8 length.
uint32_t RandomChar(std::mt19937& rng) {
    // Of 100 picks, 70 give printable ASCII or a newline, 3 any ASCII value, 10 two-byte, 12
    // three-byte and 5 four-byte characters.
    const unsigned pick = rng() % 100;
    if (pick < 70) {
        return rng() % 13 == 0 ? '\n' : 0x20 + rng() % 0x5F;
    }
    if (pick < 73) {
        return rng() % 0x80;
    }
    if (pick < 83) {
        return 0x80 + rng() % 0x780;
    }
    if (pick < 95) {
        uint32_t v;
        do {
            // Surrogates are drawn again, because Utf8Of would turn them into ill-formed bytes in
            // a text meant to be undamaged.
            v = 0x800 + rng() % 0xF800;
        } while (v >= 0xD800 && v <= 0xDFFF);
        return v;
    }
    return 0x10000 + rng() % 0x100000;
}

// Runs of ASCII of up to 40 bytes between other characters.
std::vector<uint32_t> RandomChars(std::mt19937& rng, size_t count) {
    std::vector<uint32_t> chars;
    // count is a minimum: the last round can add a run of 40 and one more character, so up to
    // count + 40 come back.
    while (chars.size() < count) {
        if (rng() % 3 == 0) {
            const size_t run = rng() % 41;
            for (size_t i = 0; i < run; ++i) {
                chars.push_back(0x20 + rng() % 0x5F);
            }
        }
        chars.push_back(RandomChar(rng));
    }
    return chars;
}

std::string RandomUtf8(std::mt19937& rng, bool damaged) {
    std::string s;
    if (rng() % 8 == 0) {
        s += "\xEF\xBB\xBF";
    }
    for (uint32_t v : RandomChars(rng, 20 + rng() % 80)) {
        s += Utf8Of(v);
    }
    if (damaged) {
        const int hurts = 1 + static_cast<int>(rng() % 3);
        // Erasing can empty the text, and the position below needs a size above zero.
        for (int i = 0; i < hurts && !s.empty(); ++i) {
            const size_t at = rng() % s.size();
            switch (rng() % 4) {
                case 0:
                    s[at] = static_cast<char>(0x80 + rng() % 0x80);
                    break;
                case 1:
                    s.erase(at, 1);
                    break;
                case 2:
                    s.insert(at, "\xED\xA0\x80");  // a surrogate
                    break;
                default:
                    s[at] = static_cast<char>(rng() % 256);
                    break;
            }
        }
    }
    return s;
}

std::string RandomUtf16(std::mt19937& rng, bool little, bool damaged) {
    std::string s;
    if (rng() % 6 == 0) {
        Put16(&s, 0xFEFF, little);
    } else if (rng() % 12 == 0) {
        // The swapped mark makes a reader at the start of text change its order, after which the
        // units that follow are read with their bytes exchanged.
        Put16(&s, 0xFEFF, !little);
    }
    for (uint32_t v : RandomChars(rng, 20 + rng() % 80)) {
        if (v < 0x10000) {
            Put16(&s, v, little);
        } else {
            Put16(&s, 0xD800 | ((v - 0x10000) >> 10), little);
            Put16(&s, 0xDC00 | ((v - 0x10000) & 0x3FF), little);
        }
    }
    if (damaged) {
        const int hurts = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < hurts && s.size() >= 2; ++i) {
            // An even offset, so that a whole unit goes in between two others. Once a single byte
            // has been inserted, the units behind it no longer start at even offsets.
            const size_t at = (rng() % (s.size() / 2)) * 2;
            std::string unit;
            switch (rng() % 5) {
                case 0:
                    Put16(&unit, 0xD800 + rng() % 0x800, little);  // a lone surrogate
                    break;
                case 1:
                    Put16(&unit, 0xFDD0 + rng() % 0x20, little);
                    break;
                case 2:
                    Put16(&unit, 0xFFFE, little);
                    break;
                default:
                    unit.assign(1, static_cast<char>(rng() % 256));  // shifts the units
                    break;
            }
            s.insert(at, unit);
        }
    }
    return s;
}

// order belongs to the UTF-16 side: the order written, or the one assumed for reading until a mark
// says otherwise.
struct Case {
    bool toUtf16;
    int order;
    bool writeBom;
};

std::unique_ptr<CharSetCvt> Make(const Case& c) {
    if (c.toUtf16) {
        return std::make_unique<CharSetCvtUTF816>(c.order, c.writeBom);
    }
    return std::make_unique<CharSetCvtUTF168>(c.order, c.writeBom);
}

Step RunModel(const Case& c, ModelState* st, const std::string& in, size_t room) {
    return c.toUtf16 ? ModelToUtf16(st, c.writeBom, in, room) : ModelToUtf8(st, in, room);
}

Step RunCvt(CharSetCvt& cvt, const std::string& in, size_t room) {
    // The spare byte gives room 0 a real buffer; the converter is told only of room bytes.
    std::vector<char> out(room + 1);
    const char* i = in.data();
    char* o = out.data();
    Step r;
    r.error = cvt.ConvertSome(&i, in.data() + in.size(), &o, out.data() + room);
    r.consumed = static_cast<size_t>(i - in.data());
    r.output.assign(out.data(), o);
    return r;
}

// Compares what the call returned and then the running counters, so st and cvt must have been
// through the same calls. The error comes first, as it best explains the differences after it.
void ExpectSame(const Step& want, const Step& got, const ModelState& st, const CharSetCvt& cvt,
                const std::string& where) {
    ASSERT_EQ(want.error, got.error) << where;
    ASSERT_EQ(want.consumed, got.consumed) << where;
    ASSERT_EQ(ToHex(want.output), ToHex(got.output)) << where;
    ASSERT_EQ(Saturated(st.line), cvt.LineNumber()) << where;
    ASSERT_EQ(Saturated(st.column), cvt.CharInLine()) << where;
}

const Case kCases[] = {
    {true, 1, false}, {true, 0, false},  {true, 1, true},
    {true, 0, true},  {false, 1, false}, {false, 0, false},
};

std::string Input(const Case& c, std::mt19937& rng, bool damaged) {
    return c.toUtf16 ? RandomUtf8(rng, damaged) : RandomUtf16(rng, c.order == 1, damaged);
}

TEST(CharsetUtf16Model, EveryInputEndAndOutputRoom) {
    std::mt19937 rng(20261216);
    for (const Case& c : kCases) {
        for (int round = 0; round < 60; ++round) {
            // Damage goes by thirds and the start of text by halves, so six rounds in a row cover
            // each combination of the two.
            const bool damaged = round % 3 == 2;
            const bool start = round % 2 == 0;
            const std::string input = Input(c, rng, damaged);
            for (size_t end = 0; end <= input.size(); ++end) {
                const std::string part = input.substr(0, end);
                // Enough for the whole part: an ASCII byte becomes two bytes of UTF-16, two bytes
                // of UTF-16 become at most three of UTF-8, and the 8 covers a written mark.
                const size_t full = part.size() * 2 + 8;
                const size_t rooms[] = {0,   1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, rng() % (full + 1),
                                        full};
                for (size_t room : rooms) {
                    // Model and converter both start afresh for each room, so no case depends on
                    // the one before.
                    ModelState st;
                    st.startOfText = start;
                    st.order = c.order;
                    const Step want = RunModel(c, &st, part, room);
                    std::unique_ptr<CharSetCvt> cvt = Make(c);
                    if (start) {
                        cvt->StartOfText();
                    }
                    const Step got = RunCvt(*cvt, part, room);
                    ExpectSame(want, got, st, *cvt,
                               "to16=" + std::to_string(c.toUtf16) + " order=" +
                                   std::to_string(c.order) + " end=" + std::to_string(end) +
                                   " room=" + std::to_string(room) + " input " + ToHex(input));
                }
            }
        }
    }
}

// Pieces of random sizes with random output room, carrying what was not
// converted, as a file reader does; state (byte order, mark, counters)
// crosses the calls.
TEST(CharsetUtf16Model, RandomPiecesCarryState) {
    std::mt19937 rng(1216);
    for (const Case& c : kCases) {
        for (int round = 0; round < 300; ++round) {
            std::string input;
            // Four texts are joined so that the marks of the later ones stand in mid-text, where
            // they are ordinary characters.
            for (int k = 0; k < 4; ++k) {
                input += Input(c, rng, round % 4 == 3);
            }
            ModelState st;
            st.startOfText = true;
            st.order = c.order;
            std::unique_ptr<CharSetCvt> cvt = Make(c);
            cvt->StartOfText();
            size_t pos = 0;
            size_t held = 0;
            for (int call = 0; call < 10000 && pos < input.size(); ++call) {
                // The piece is what the last call left plus 0 to 39 new bytes, so a cut-off
                // character is offered again with more behind it.
                held = std::min(input.size() - pos, held + rng() % 40);
                const std::string piece = input.substr(pos, held);
                const size_t room = rng() % 64;
                const Step want = RunModel(c, &st, piece, room);
                const Step got = RunCvt(*cvt, piece, room);
                ExpectSame(want, got, st, *cvt,
                           "call " + std::to_string(call) + " at " + std::to_string(pos) +
                               " room " + std::to_string(room) + " input " + ToHex(input));
                if (want.error == CharSetCvt::NOMAPPING) {
                    break;
                }
                // Moving by the model's count is enough, since ExpectSame has just compared it
                // with the converter's.
                pos += want.consumed;
                held -= want.consumed;
                // All remaining input was offered, and 8 bytes hold any single character, so
                // neither more input nor more room can help. With less room the loop goes on and
                // draws again.
                if (want.consumed == 0 && held == input.size() - pos && room >= 8) {
                    break;  // a cut-off character at the very end
                }
            }
        }
    }
}

}  // namespace
