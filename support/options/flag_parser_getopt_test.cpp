// Short options against the C library's getopt in POSIX mode (a leading "+":
// no reordering), over random argument vectors and flag strings of letters
// with ':' or nothing. Known differences, handled as listed:
//   1. "--" reached as an option word: getopt ends the options there and
//      consumes it; here it is the unknown letter '-' ("Invalid option: --.")
//      and the word stays.
//   2. An unknown letter: getopt reports it and may go on; here parsing stops
//      at that word. Compared up to getopt's first report.
//   3. A missing value: getopt returns ':' and stops; here "needs argument",
//      and the word stays. Compared the same way.
//   4. ':' and '?' as letters: getopt rejects ':' always and its '?' result is
//      ambiguous; neither is generated here (both are in the case table).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/messages/msg_front_end.h"
#include "support/options/flag_parser.h"
#include "support/strings/str_buf.h"

namespace {

constexpr int kAny = ArgsOne | ArgsTwo | ArgsThree | ArgsMore | ArgsNone;

struct Outcome {
    enum How { Ended, UnknownLetter, MissingValue, DoubleDash };
    std::vector<std::pair<int, std::string>> options;  // before any report
    int stop = 0;  // index of the word where the options stopped
    How how = Ended;
    std::string message;  // the report expected here, when there is one
};

Outcome RunGetopt(const std::vector<std::string>& words, const std::string& flags) {
    std::vector<std::string> storage{"prog"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    const std::string optstring = "+:" + flags;

    Outcome out;
    optind = 0;  // a full reset of glibc's scanning state
    opterr = 0;
    for (;;) {
        // Before each call optind is the word the next letter comes from.
        const int word = optind == 0 ? 1 : optind;
        const int c = getopt(argc, argv.data(), optstring.c_str());
        if (c == -1) {
            out.stop = optind - 1;
            if (optind == word + 1 && words[static_cast<size_t>(word - 1)] == "--") {
                out.how = Outcome::DoubleDash;
                out.stop = word - 1;
                out.message = "Invalid option: --.";
            }
            return out;
        }
        if (c == '?' || c == ':') {
            out.stop = word - 1;
            const std::string& w = words[static_cast<size_t>(out.stop)];
            if (c == '?') {
                out.how = Outcome::UnknownLetter;
                out.message =
                    "Invalid option: -" + w.substr(w.find(static_cast<char>(optopt), 1)) + ".";
            } else {
                out.how = Outcome::MissingValue;
                out.message =
                    std::string("Option: -") + static_cast<char>(optopt) + " needs argument.";
            }
            return out;
        }
        out.options.emplace_back(c, optarg != nullptr ? optarg : "true");
    }
}

Outcome RunFlagParser(const std::vector<std::string>& words, const std::string& flags,
                      int& remaining) {
    std::vector<StrPtr> views;
    for (const std::string& w : words) {
        views.emplace_back(w.data(), static_cast<int32_t>(w.size()));
    }
    views.emplace_back();
    FlagParser parser;
    ErrorInfo e;
    remaining = static_cast<int>(words.size());
    StrPtr* argv = views.data();
    parser.Parse(remaining, argv, flags.c_str(), nullptr, kAny, MsgFrontEnd::HelpForUsage, &e);

    Outcome out;
    for (int i = 0; i < parser.Count(); ++i) {
        const StrPtr& v = parser.ValueAt(i);
        out.options.emplace_back(parser.CodeAt(i),
                                 std::string(v.Chars(), static_cast<size_t>(v.Len())));
    }
    out.stop = static_cast<int>(argv - views.data());
    if (e.Failed()) {
        StrBuf first;
        e.Format(1, first, 0);
        out.message.assign(first.Chars(), static_cast<size_t>(first.Len()));
    }
    return out;
}

std::string RandomFlags(std::mt19937& rng) {
    std::string letters = "cuVhpq";
    std::shuffle(letters.begin(), letters.end(), rng);
    std::string flags;
    for (char letter : letters) {
        if (rng() % 10 < 6) {
            flags += letter;
            if (rng() % 10 < 4) {
                flags += ':';
            }
        }
    }
    return flags;
}

std::string RandomWord(std::mt19937& rng) {
    static const char* const kFixed[] = {"-", "", "--", "file", "val", "-Vh", "-c", "-cX", "-u"};
    static const std::string kLetters = "cuVhpqxz-";
    switch (rng() % 3) {
        case 0:
            return kFixed[rng() % std::size(kFixed)];
        case 1: {
            std::string w = "-";
            for (unsigned n = 1 + rng() % 3; n > 0; --n) {
                w += kLetters[rng() % kLetters.size()];
            }
            return w;
        }
        default:
            return std::string("-") + kLetters[rng() % 6] + "X";
    }
}

TEST(FlagParserVersusGetopt, ShortOptions) {
    std::mt19937 rng(20240611);
    int reports = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string flags = RandomFlags(rng);
        std::vector<std::string> words(rng() % 7);
        for (std::string& w : words) {
            w = RandomWord(rng);
        }
        std::string shown = "flags \"" + flags + "\" words";
        for (const std::string& w : words) {
            shown += " [" + w + "]";
        }
        SCOPED_TRACE(shown);

        const Outcome expected = RunGetopt(words, flags);
        int remaining = 0;
        const Outcome actual = RunFlagParser(words, flags, remaining);
        ASSERT_EQ(actual.options, expected.options);
        ASSERT_EQ(actual.stop, expected.stop);
        ASSERT_EQ(remaining, static_cast<int>(words.size()) - expected.stop);
        ASSERT_EQ(actual.message, expected.message);
        reports += expected.how != Outcome::Ended;
    }
    // The vectors reach every kind of report, not only clean endings.
    EXPECT_GT(reports, 500);
}

}  // namespace
