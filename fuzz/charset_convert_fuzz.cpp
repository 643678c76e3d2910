// Runs one of the 73 converters over arbitrary bytes: piecewise with small
// output buffers, then whole-buffer, strict and lenient. Nothing may read or
// write outside the given ranges (the sanitizers watch), cursors stay in
// range, and when a checked kind converts everything its output is
// well-formed for the target set.
//
// Input: byte 0 picks the pair, byte 1 the options (bit 0: start of text;
// the rest seed the output buffer sizes), the rest is converted.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "charset/charset_cvt.h"
#include "charset/charset_valid.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Pair {
    int from;
    int to;
};

std::vector<Pair> AllPairs() {
    std::vector<Pair> pairs = {{CharSetApi::CsUtf8, CharSetApi::CsUtf8}};
    for (int id = 2; id < CharSetApi::CsCount; ++id) {
        pairs.push_back({CharSetApi::CsUtf8, id});
        pairs.push_back({id, CharSetApi::CsUtf8});
    }
    return pairs;
}

bool IsUtf16(int id) {
    return id == CharSetApi::CsUtf16NoBom ||
           (id >= CharSetApi::CsUtf16Le && id <= CharSetApi::CsUtf16);
}

bool IsUtf32(int id) {
    return id >= CharSetApi::CsUtf32NoBom && id <= CharSetApi::CsUtf32;
}

// The kinds that copy without looking: (utf8, utf8), the unchecked ids, and
// utf8 to utf8-bom.
bool Unchecked(const Pair& p) {
    const int other = p.from == CharSetApi::CsUtf8 ? p.to : p.from;
    return other == CharSetApi::CsUtf8 || other == CharSetApi::CsUtf8Unchecked ||
           other == CharSetApi::CsUtf8UncheckedBom ||
           (p.from == CharSetApi::CsUtf8 && other == CharSetApi::CsUtf8Bom);
}

bool ValidUtf8(const std::string& s) {
    CharSetUTF8Valid valid;
    const char* at = nullptr;
    return valid.Check(s.data(), s.size(), &at) == CharSetValid::kValid;
}

bool WellFormedUnits(const std::string& s, int unit, bool little) {
    if (s.size() % unit != 0) {
        return false;
    }
    bool expectLow = false;
    for (size_t i = 0; i < s.size(); i += unit) {
        uint32_t u = 0;
        for (int k = 0; k < unit; ++k) {
            const uint32_t b = static_cast<unsigned char>(s[i + (little ? unit - 1 - k : k)]);
            u = (u << 8) | b;
        }
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (unit == 4) {
            if (u > 0x10FFFF || high || low) {
                return false;
            }
            continue;
        }
        if (expectLow != low) {
            return false;
        }
        expectLow = high;
    }
    return !expectLow;
}

// Whether a complete conversion's output is well-formed for the target.
void CheckTarget(const Pair& p, const CharSetCvt& cvt, const std::string& out) {
    if (Unchecked(p)) {
        return;
    }
    if (p.to == CharSetApi::CsUtf8) {
        Check(ValidUtf8(out));
        return;
    }
    // Little-endian unless the id is big-endian; a mark, when written, is
    // itself a well-formed unit.
    const bool big = p.to == CharSetApi::CsUtf16Be || p.to == CharSetApi::CsUtf16BeBom ||
                     p.to == CharSetApi::CsUtf32Be || p.to == CharSetApi::CsUtf32BeBom;
    if (IsUtf16(p.to)) {
        Check(WellFormedUnits(out, 2, !big));
    } else if (IsUtf32(p.to)) {
        Check(WellFormedUnits(out, 4, !big));
    } else {
        // A table kind: what it wrote reads back.
        std::unique_ptr<CharSetCvt> back(cvt.Inverse());
        const char* in = out.data();
        std::vector<char> again(out.size() * 3 + 8);
        char* o = again.data();
        Check(back->ConvertSome(&in, out.data() + out.size(), &o, again.data() + again.size()) ==
              CharSetCvt::NONE);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Pair> pairs = AllPairs();
    if (size < 2 || size > 8192) {
        return 0;
    }
    const Pair pair = pairs[data[0] % pairs.size()];
    const bool startOfText = data[1] & 1;
    uint32_t seed = data[1] >> 1;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindConverter(pair.from, pair.to));
    Check(cvt != nullptr);
    if (startOfText) {
        cvt->StartOfText();
    }
    // Piecewise, with output buffers of 1 to 16 bytes (64 when stuck).
    std::string out;
    const char* in = input.data();
    const char* const inEnd = in + input.size();
    int error = CharSetCvt::NONE;
    while (in < inEnd) {
        seed = seed * 1103515245 + 12345;
        bool progress = false;
        for (const size_t room : {size_t{1} + (seed >> 16) % 16, size_t{64}}) {
            std::vector<char> buf(room);
            const char* before = in;
            char* o = buf.data();
            error = cvt->ConvertSome(&in, inEnd, &o, buf.data() + room);
            Check(in >= before && in <= inEnd);
            Check(o >= buf.data() && o <= buf.data() + room);
            Check(error == cvt->ErrorState());
            out.append(buf.data(), o);
            if (in != before || o != buf.data() || error != CharSetCvt::PARTIALCHAR) {
                progress = true;
                break;
            }
        }
        if (!progress || error == CharSetCvt::NOMAPPING) {
            break;
        }
    }
    if (in == inEnd && error == CharSetCvt::NONE) {
        CheckTarget(pair, *cvt, out);
        if (!Unchecked(pair) && pair.from == CharSetApi::CsUtf8) {
            Check(ValidUtf8(input));
        }
    }

    // Whole-buffer forms on fresh converters.
    std::unique_ptr<CharSetCvt> whole(cvt->Duplicate());
    if (startOfText) {
        whole->StartOfText();
    }
    int length = -1;
    const char* all = whole->ConvertAll(input.data(), static_cast<int>(input.size()), &length);
    if (all != nullptr) {
        Check(length >= 0 && all[length] == '\0' && all[length + 1] == '\0');
        if (in == inEnd && error == CharSetCvt::NONE) {
            Check(std::string(all, static_cast<size_t>(length)) == out);
        }
    } else {
        Check(error != CharSetCvt::NONE || in != inEnd);
    }
    std::unique_ptr<CharSetCvt> lenient(cvt->Duplicate());
    const char* some =
        lenient->ConvertAllLenient(input.data(), static_cast<int>(input.size()), &length);
    Check(some != nullptr && length >= 0 && some[length] == '\0');
    std::unique_ptr<CharSetCvt> fresh(cvt->Duplicate());
    char* copy = fresh->ConvertAllNew(input.data(), static_cast<int>(input.size()), &length);
    if (copy != nullptr) {
        Check(length >= 0 && copy[length] == '\0' && copy[length + 1] == '\0');
        delete[] copy;
    }
    return 0;
}
