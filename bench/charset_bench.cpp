// Converter throughput on 64 MiB texts against the C library's iconv on the
// same buffers in the same run, and memcpy as the ceiling of the copying
// kinds. Texts: ASCII-heavy (English-like lines with a few characters of the
// target set) and CJK-heavy (Japanese or Chinese lines with a little ASCII),
// or Latin-heavy for code page 1252, which has no CJK. Each figure is one
// whole-buffer ConvertSome / iconv call. Ends with one line per case:
// MB/s of each and the ratio iconv time / our time (above 1: we are faster).
//
// Run in a Release build without sanitizers, e.g.
//   cmake -B build/charset-rel -DCMAKE_BUILD_TYPE=Release -DQ7VC_BENCH=ON
//   ninja -C build/charset-rel charset_bench && build/charset-rel/bin/charset_bench

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charset/charset_cvt.h"

namespace {

// This is 67,108,864 bytes of UTF-8. The generators stop at the first character or word that
// reaches this size, so a text can end a few bytes above it.
constexpr size_t kTextSize = size_t{64} << 20;

// Picks the sequence length from the value, then puts six bits in each byte after the first. For
// example 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
// Surrogates and values above 0x10FFFF are not rejected, so callers must not pass them; the ranges
// in TextsFor hold neither.
std::string Utf8Of(uint32_t v) {
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (v >> 18));
        s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

// Whole-input conversion with our converter; empty on failure.
std::string Ours(int from, int to, const std::string& in) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindConverter(from, to));
    // Four output bytes per input byte cover the growth between these sets; the 16 extra bytes
    // keep the buffer non-empty even for empty input.
    std::string out(in.size() * 4 + 16, '\0');
    const char* i = in.data();
    char* o = &out[0];
    // ConvertSome moves both pointers forward. An empty result therefore means a failure or an
    // empty input, and Alphabet reads it as "not mapped".
    if (cvt->ConvertSome(&i, in.data() + in.size(), &o, out.data() + out.size()) != 0) {
        return std::string();
    }
    // The converter left o just past the last byte it wrote, so the unused tail is cut off here.
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Succeeds only if iconv reports no error and has consumed the whole input; out is left untouched
// otherwise. A positive return value, the count of irreversible conversions, is accepted here, and
// Alphabet then compares the bytes.
bool IconvOk(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    std::string buf(in.size() * 4 + 16, '\0');
    // The iconv interface takes a non-const pointer although it only reads the input.
    char* i = const_cast<char*>(in.data());
    size_t left = in.size();
    char* o = &buf[0];
    size_t room = buf.size();
    const size_t r = iconv(cd, &i, &left, &o, &room);
    // Closed before the result is tested, so that both return paths release the descriptor.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || left != 0) {
        return false;
    }
    out->assign(buf.data(), o);
    return true;
}

// Characters of a set that both converters map, both ways, the same.
std::vector<std::string> Alphabet(int id, const char* iconvName,
                                  const std::vector<uint32_t>& want) {
    std::vector<std::string> alphabet;
    for (const uint32_t v : want) {
        const std::string u = Utf8Of(v);
        // Converting one character at a time means that an unmapped one drops out alone instead of
        // failing the whole list.
        const std::string ours = Ours(CharSetApi::CsUtf8, id, u);
        std::string theirs;
        // The empty test comes first, so iconv and the way back are tried only for characters our
        // converter maps. What is kept is the UTF-8 form, because all texts are first built in
        // UTF-8.
        if (!ours.empty() && IconvOk(iconvName, "UTF-8", u, &theirs) && theirs == ours &&
            Ours(id, CharSetApi::CsUtf8, ours) == u) {
            alphabet.push_back(u);
        }
    }
    return alphabet;
}

// The upper bound is included only if a step lands on it: Range(0x4E00, 0x9FA0, 3) yields 6966
// values and ends at 0x9F9F. The step must not be zero, or the loop would never end.
std::vector<uint32_t> Range(uint32_t first, uint32_t last, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t c = first; c <= last; c += step) {
        v.push_back(c);
    }
    return v;
}

// Order and duplicates are kept, so a value listed twice would be drawn twice as often by the
// generators.
std::vector<uint32_t> Concat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// English-like lines; about one word in 25 is a character of the alphabet.
std::string AsciiHeavy(const std::vector<std::string>& alphabet, uint32_t seed) {
    // A fixed seed gives the same text in every run. The standard fixes the output of mt19937 but
    // not that of its distributions, which is why the draws below use a plain remainder.
    std::mt19937 rng(seed);
    std::string text;
    // One pass adds at most nine letters and a separator, so the 256 spare bytes rule out a
    // reallocation at the end.
    text.reserve(kTextSize + 256);
    size_t lineStart = 0;
    while (text.size() < kTextSize) {
        if (rng() % 25 == 0) {
            text += alphabet[rng() % alphabet.size()];
        } else {
            const int n = 2 + static_cast<int>(rng() % 8);
            for (int i = 0; i < n; ++i) {
                text += static_cast<char>('a' + rng() % 26);
            }
        }
        // The length is counted in bytes and tested only after a whole word. At most 72 bytes, a
        // space and nine letters come together, so a line has 73 to 82 bytes before its newline.
        if (text.size() - lineStart > 72) {
            text += '\n';
            lineStart = text.size();
        } else {
            text += ' ';
        }
    }
    return text;
}

// Lines of 30 characters, nine in ten from the alphabet.
std::string Heavy(const std::vector<std::string>& alphabet, uint32_t seed) {
    static const char kAscii[] = "0123456789 ,.()ABCxyz";
    std::mt19937 rng(seed);
    std::string text;
    text.reserve(kTextSize + 256);
    int column = 0;
    while (text.size() < kTextSize) {
        if (rng() % 10 == 0) {
            // The subtraction leaves out the terminating zero byte, which must not get into the
            // text.
            text += kAscii[rng() % (sizeof kAscii - 1)];
        } else {
            text += alphabet[rng() % alphabet.size()];
        }
        // Counts characters, not bytes, so lines of three-byte characters are about three times as
        // long as ASCII ones.
        if (++column == 30) {
            text += '\n';
            column = 0;
        }
    }
    return text;
}

// One conversion, described twice: from and to select our converter, iconvFrom and iconvTo the one
// of iconv. Both pairs must mean the same conversion, or the ratio compares different work.
struct Case {
    // First part of the benchmark names. It must be unique, since the reporter finds its rates by
    // name.
    const char* name;
    int from;
    int to;
    const char* iconvFrom;
    const char* iconvTo;
    int textSet;        // the set whose characters the texts use
    const char* heavy;  // name of the second text
    bool copy;          // memcpy is the ceiling
};

// InputFor uses the address of an entry as its cache key and the registered lambdas keep pointers
// to entries, so the table must stay in static storage.
const Case kCases[] = {
    {"utf8->utf16le", CharSetApi::CsUtf8, CharSetApi::CsUtf16Le, "UTF-8", "UTF-16LE",
     CharSetApi::CsUtf16Le, "cjk", false},
    {"utf16le->utf8", CharSetApi::CsUtf16Le, CharSetApi::CsUtf8, "UTF-16LE", "UTF-8",
     CharSetApi::CsUtf16Le, "cjk", false},
    {"utf8->cp1252", CharSetApi::CsUtf8, CharSetApi::CsWinAnsi, "UTF-8", "CP1252",
     CharSetApi::CsWinAnsi, "latin", false},
    {"cp1252->utf8", CharSetApi::CsWinAnsi, CharSetApi::CsUtf8, "CP1252", "UTF-8",
     CharSetApi::CsWinAnsi, "latin", false},
    {"utf8->cp932", CharSetApi::CsUtf8, CharSetApi::CsShiftJis, "UTF-8", "CP932",
     CharSetApi::CsShiftJis, "cjk", false},
    {"cp932->utf8", CharSetApi::CsShiftJis, CharSetApi::CsUtf8, "CP932", "UTF-8",
     CharSetApi::CsShiftJis, "cjk", false},
    {"utf8->cp936", CharSetApi::CsUtf8, CharSetApi::CsCp936, "UTF-8", "CP936", CharSetApi::CsCp936,
     "cjk", false},
    {"utf8-bom->utf8 (validating)", CharSetApi::CsUtf8Bom, CharSetApi::CsUtf8, "UTF-8", "UTF-8",
     CharSetApi::CsUtf16Le, "cjk", true},
    {"utf8unchecked->utf8 (copy)", CharSetApi::CsUtf8Unchecked, CharSetApi::CsUtf8, "UTF-8",
     "UTF-8", CharSetApi::CsUtf16Le, "cjk", true},
};

struct Texts {
    std::string ascii;
    std::string heavy;
};

// The UTF-8 texts for a set, made once.
const Texts& TextsFor(int set) {
    // References into this map are handed out. Adding an element to a std::map does not move the
    // others, so earlier references stay valid when another set is made.
    static std::map<int, Texts> made;
    auto found = made.find(set);
    if (found != made.end()) {
        return found->second;
    }
    Texts& t = made[set];
    switch (set) {
        case CharSetApi::CsWinAnsi: {
            const auto a = Alphabet(
                set, "CP1252",
                Concat({Range(0xC0, 0xFF), {0x20AC, 0x201C, 0x201D, 0x2013, 0x2014, 0x152}}));
            t.ascii = AsciiHeavy(a, 1);
            // French- and German-like: one character in four accented.
            std::vector<std::string> mixed = a;
            // Heavy draws each entry with equal chance, so three copies make a plain letter three
            // times as likely as any one character of the alphabet.
            for (char c = 'a'; c <= 'z'; ++c) {
                mixed.insert(mixed.end(), 3, std::string(1, c));
            }
            t.heavy = Heavy(mixed, 2);
            break;
        }
        case CharSetApi::CsShiftJis: {
            // Every third ideograph is enough variety; Alphabet then removes those that code page
            // 932 lacks.
            const auto a = Alphabet(set, "CP932",
                                    Concat({Range(0x3041, 0x3093),
                                            Range(0x30A1, 0x30F6),
                                            Range(0x4E00, 0x9FA0, 3),
                                            {0x3001, 0x3002, 0xFF01, 0xFF08, 0xFF09}}));
            t.ascii = AsciiHeavy(a, 3);
            t.heavy = Heavy(a, 4);
            break;
        }
        case CharSetApi::CsCp936: {
            const auto a = Alphabet(
                set, "CP936",
                Concat({Range(0x4E00, 0x9FA0, 2), {0x3001, 0x3002, 0xFF0C, 0x201C, 0x201D}}));
            t.ascii = AsciiHeavy(a, 5);
            t.heavy = Heavy(a, 6);
            break;
        }
        // CsUtf16Le arrives here, the set named by both UTF-16 cases and both copying cases. The
        // last list includes characters above 0xFFFF, which take four bytes in UTF-8 and a
        // surrogate pair in UTF-16.
        default: {
            const auto a = Alphabet(set, "UTF-16LE",
                                    Concat({Range(0xC0, 0x17F, 3),
                                            Range(0x391, 0x3C9),
                                            Range(0x410, 0x44F),
                                            Range(0x3041, 0x3093),
                                            Range(0x4E00, 0x9FA0, 5),
                                            {0x20AC, 0x1F600, 0x1F44D}}));
            t.ascii = AsciiHeavy(a, 7);
            std::vector<std::string> cjk;
            for (const auto& s : a) {
                // Three or more UTF-8 bytes select the kana, the ideographs, the euro sign and the
                // two characters above 0xFFFF. The Latin, Greek and Cyrillic ranges take two bytes
                // each and are left to the ASCII-heavy text.
                if (s.size() >= 3) {
                    cjk.push_back(s);
                }
            }
            t.heavy = Heavy(cjk, 8);
            break;
        }
    }
    return t;
}

// The input of a case: the text in the source set.
const std::string& InputFor(const Case& c, bool heavy) {
    // Our converter, iconv and memcpy all read the same cached string for a case, so their rates
    // refer to identical bytes.
    static std::map<std::pair<const Case*, bool>, std::string> made;
    auto found = made.find({&c, heavy});
    if (found != made.end()) {
        return found->second;
    }
    const Texts& t = TextsFor(c.textSet);
    const std::string& utf8 = heavy ? t.heavy : t.ascii;
    std::string& input = made[{&c, heavy}];
    // The copying cases take the UTF-8 text unchanged whatever their source id. Other sources are
    // converted first, which changes the size: a euro sign shrinks from three bytes to one in code
    // page 1252.
    input = c.from == CharSetApi::CsUtf8 || c.copy ? utf8 : Ours(CharSetApi::CsUtf8, c.from, utf8);
    return input;
}

// One buffer serves all runs, one after another. It only grows, so its size may exceed the
// request, and growing can move the data: take data() after this call, not before.
std::vector<char>& OutputBuffer(size_t size) {
    static std::vector<char> buffer;
    if (buffer.size() < size) {
        buffer.assign(size, 1);  // touched, so that no run pays for page faults
    }
    return buffer;
}

void RunOurs(benchmark::State& state, const Case& c, bool heavy) {
    const std::string& input = InputFor(c, heavy);
    // Three output bytes per input byte cover the worst growth here, such as the single byte 0x80
    // of code page 1252 becoming E2 82 AC. The input and buffer are ready before the timed loop
    // starts.
    std::vector<char>& out = OutputBuffer(input.size() * 3 + 64);
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindConverter(c.from, c.to));
    for (auto _ : state) {
        // Both pointers are set anew in each iteration because ConvertSome moves them.
        const char* in = input.data();
        char* o = out.data();
        const int e =
            cvt->ConvertSome(&in, input.data() + input.size(), &o, out.data() + out.size());
        if (e != CharSetCvt::NONE) {
            state.SkipWithError("conversion failed");
            // A range-for benchmark loop must be left explicitly after SkipWithError, or the
            // remaining iterations would still run.
            break;
        }
        benchmark::DoNotOptimize(o);
        // Makes the compiler assume that the output is read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Counts source bytes, not output bytes. This call creates the bytes_per_second counter that
    // RatioReporter reads.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void RunIconv(benchmark::State& state, const Case& c, bool heavy) {
    const std::string& input = InputFor(c, heavy);
    std::vector<char>& out = OutputBuffer(input.size() * 3 + 64);
    iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);
    for (auto _ : state) {
        // Returns the descriptor to its initial state, so that each iteration starts alike
        // although cd is opened only once.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        size_t left = input.size();
        char* o = out.data();
        size_t room = out.size();
        if (iconv(cd, &in, &left, &o, &room) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void RunMemcpy(benchmark::State& state, const Case& c, bool heavy) {
    const std::string& input = InputFor(c, heavy);
    std::vector<char>& out = OutputBuffer(input.size() * 3 + 64);
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The console report, then per case the throughput of each and the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, single runs and the median share one name. The library reports
            // aggregates after the runs, so the median overwrites the single figures; mean and
            // deviation are skipped.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                // The key is the full registered name, such as "utf8->cp932/cjk/ours". Dividing by
                // 1e6 gives decimal megabytes: 64 MiB in 10 ms shows as about 6711 MB/s.
                rates_[run.run_name.function_name] = rate->second.value / 1e6;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMB/s, and iconv time / our time (above 1: ours is faster)\n");
        for (const Case& c : kCases) {
            // These two names and the suffixes below must match the ones main builds, or the
            // lookups find nothing.
            for (const char* text : {"ascii", c.heavy}) {
                const std::string base = std::string(c.name) + "/" + text;
                const double ours = Rate(base + "/ours");
                const double theirs = Rate(base + "/iconv");
                // A rate of zero means that the benchmark failed or was filtered out on the
                // command line, so no line is printed for it.
                if (ours <= 0 || theirs <= 0) {
                    continue;
                }
                // Both sides process the same bytes, so the quotient of the rates equals the
                // inverse quotient of the times: 2000 against 500 MB/s prints 4.00.
                std::printf("%-30s %-5s ours %8.0f  iconv %8.0f  ratio %5.2f", c.name, text, ours,
                            theirs, ours / theirs);
                // Zero for the cases without the copy flag, for which main registers no memcpy
                // run.
                const double copy = Rate(base + "/memcpy");
                if (copy > 0) {
                    std::printf("  memcpy %8.0f  ours/memcpy %4.2f", copy, ours / copy);
                }
                std::printf("\n");
            }
        }
    }

private:
    double Rate(const std::string& name) const {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0 : it->second;
    }

    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        for (const bool heavy : {false, true}) {
            const std::string base = std::string(c.name) + "/" + (heavy ? c.heavy : "ascii");
            const Case* cp = &c;
            benchmark::RegisterBenchmark((base + "/ours").c_str(), [cp,
                                                                    heavy](benchmark::State& s) {
                // The texts are made inside the run on first use, before its timed loop, so cases
                // that a filter excludes cost nothing.
                RunOurs(s, *cp, heavy);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "/iconv").c_str(), [cp,
                                                                     heavy](benchmark::State& s) {
                RunIconv(s, *cp, heavy);
            })->Unit(benchmark::kMillisecond);
            if (c.copy) {
                benchmark::RegisterBenchmark((base + "/memcpy").c_str(), [cp, heavy](
                                                                             benchmark::State& s) {
                    RunMemcpy(s, *cp, heavy);
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
