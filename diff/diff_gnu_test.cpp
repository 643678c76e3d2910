// The engine against the system's diff and patch: normal and RCS output byte
// for byte on unambiguous cases, context and unified hunks once the other
// program's header lines are normalised, and every style applied with patch
// (or a small RCS applier) on seeded random inputs. Minimality against a
// reference LCS on small inputs; the round cap's fallback split at the
// tunables' minimums.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "diff/diff_analysis.h"
#include "diff/diff_output.h"
#include "diff/testing/diff_fixture.h"
#include "support/tunables/tunable_table.h"

namespace {

using difftest::FilePair;

// Cases with one best alignment, every file ending in LF.
const std::vector<std::pair<std::string, std::string>>& Fixtures() {
    static const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"a\nb\nc\n", "a\nx\nc\n"},
        {"a\nb\nc\n", "a\nb\nc\nd\n"},
        {"a\nb\nc\n", "a\nc\n"},
        {"", "a\nb\n"},
        {"a\nb\n", ""},
        {"a\nb\nc\n", "x\na\nb\nc\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
         "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nfifteen\nsixteen\n17\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "0\n1\n2\n4\n5\n6\n7\nx\ny\n9\n10\n11\n"},
        {"head\nkeep 1\nkeep 2\nold\nkeep 3\ntail\n", "keep 1\nkeep 2\nnew 1\nnew 2\nkeep 3\n"},
        {"a\n\n\nb\n", "a\n\nb\nc\n"},
    };
    return fixtures;
}

// The other program's unified or context text in our form: no file header
// lines, and a count of 1 written out ("-3" is "-3,1"; "*** 3 ****" is
// "*** 3,3 ****" when the part shows lines).
std::string NormaliseUnified(const std::string& text) {
    std::string out;
    size_t at = 0;
    for (int i = 0; i < 2 && at < text.size(); ++i) {
        at = text.find('\n', at) + 1;  // the two header lines
    }
    static const std::regex side("([-+])([0-9]+)([ ])");
    for (; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        std::string line = text.substr(at, end - at);
        if (line.compare(0, 3, "@@ ") == 0) {
            line = std::regex_replace(line, side, "$1$2,1$3");
        }
        out += line;
        at = end;
    }
    return out;
}

// Context hunks without the range lines (patch checks those).
std::string ContextBody(const std::string& text, bool gnu) {
    std::string out;
    size_t at = 0;
    for (int i = 0; gnu && i < 2 && at < text.size(); ++i) {
        at = text.find('\n', at) + 1;
    }
    for (; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, 4, "*** ") == 0 && line.find(" ****") != std::string::npos) {
            out += "***\n";
        } else if (line.compare(0, 4, "--- ") == 0 && line.find(" ----") != std::string::npos) {
            out += "---\n";
        } else {
            out += line;
        }
        at = end;
    }
    return out;
}

TEST(DiffAgainstGnu, NormalAndRcsByteForByte) {
    for (const auto& f : Fixtures()) {
        const FilePair files(f.first, f.second);
        EXPECT_EQ(files.Diff(""), files.Gnu({})) << f.first << "|\n" << f.second;
        EXPECT_EQ(files.Diff("n"), files.Gnu({"-n"})) << f.first << "|\n" << f.second;
    }
}

// Files of several read pieces, equal up to some point or all the way: the
// second file is compared with the first while it is read.
TEST(DiffAgainstGnu, LargeFilesEqualUpToAPoint) {
    std::string base;
    for (int i = 0; base.size() < (size_t{3} << 19); ++i) {
        base += "unique line " + std::to_string(i) + "\n";
    }
    const size_t middle = base.find('\n', base.size() / 2) + 1;
    std::string changed = base;
    changed.replace(base.find("unique line 60000\n"), 6, "UNIQUE");
    const std::vector<std::string> seconds = {base,    base.substr(0, middle), base + "extra\n",
                                              changed, "unique line 0\n",      ""};
    for (const std::string& second : seconds) {
        const FilePair files(base, second);
        EXPECT_EQ(files.Diff(""), files.Gnu({})) << second.size();
        const FilePair reversed(second, base);
        EXPECT_EQ(reversed.Diff(""), reversed.Gnu({})) << second.size();
    }
}

TEST(DiffAgainstGnu, UnifiedAndContextHunks) {
    for (const auto& f : Fixtures()) {
        const FilePair files(f.first, f.second);
        for (const char* n : {"0", "1", "3"}) {
            EXPECT_EQ(files.Diff((std::string("u") + n).c_str()),
                      NormaliseUnified(files.Gnu({std::string("-U") + n})))
                << "u" << n << " on\n"
                << f.first << "|\n"
                << f.second;
            EXPECT_EQ(ContextBody(files.Diff((std::string("c") + n).c_str()), false),
                      ContextBody(files.Gnu({std::string("-C") + n}), true))
                << "c" << n << " on\n"
                << f.first << "|\n"
                << f.second;
        }
    }
}

// Random lines from a small alphabet, so that alignments are ambiguous.
std::string RandomLines(std::mt19937& random, int maxLines, int symbols, bool finalLineEnd) {
    std::string text;
    const int count = static_cast<int>(random() % static_cast<unsigned>(maxLines + 1));
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>('a' + random() % static_cast<unsigned>(symbols));
        text += '\n';
    }
    if (!finalLineEnd && !text.empty()) {
        text.pop_back();
    }
    return text;
}

// The style applied to file 1 gives file 2.
void ExpectApplies(const FilePair& files, const std::string& second, const std::string& options) {
    const std::string out = files.Diff(options.c_str());
    std::string applied;
    switch (DiffFlags(options.c_str()).style) {
        case DiffStyleNormal:
            applied = files.Patch("--normal", out);
            break;
        case DiffStyleContext:
            applied = files.Patch("-c", out);
            break;
        case DiffStyleUnified:
            applied = files.Patch("-u", out);
            break;
        default:
            applied = difftest::ApplyRcs(q7vc::testsupport::ReadFile(files.A()), out);
            break;
    }
    EXPECT_EQ(applied, second) << options << " on\n"
                               << q7vc::testsupport::ReadFile(files.A()) << "|\n"
                               << second << "|\noutput:\n"
                               << out;
}

TEST(DiffAgainstGnu, EveryStyleAppliesOnRandomInputs) {
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        // The normal and context forms carry no marker for a missing final
        // LF; unified and RCS ones do.
        const bool lineEnds = round % 2 == 0;
        const std::string first = RandomLines(random, 30, 4, true);
        const std::string second = RandomLines(random, 30, 4, true);
        const FilePair files(first, second);
        const std::string context = std::to_string(round % 4);
        ExpectApplies(files, second, "");
        ExpectApplies(files, second, "c" + context);
        ExpectApplies(files, second, "u" + context);
        ExpectApplies(files, second, "n");
        const std::string firstOpen = RandomLines(random, 12, 3, lineEnds);
        const std::string secondOpen = RandomLines(random, 12, 3, !lineEnds);
        const FilePair open(firstOpen, secondOpen);
        ExpectApplies(open, secondOpen, "u" + context);
        ExpectApplies(open, secondOpen, "n");
    }
}

// The length of a longest common subsequence of two line lists.
size_t ReferenceLcs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                               : std::max(table[i - 1][j], table[i][j - 1]);
        }
    }
    return table[a.size()][b.size()];
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

TEST(DiffAgainstGnu, CommonUnitsAreALongestCommonSubsequence) {
    std::mt19937 random(99);
    for (int round = 0; round < 60; ++round) {
        const std::string first = RandomLines(random, 80, 2 + round % 5, true);
        const std::string second = RandomLines(random, 80, 2 + round % 5, true);
        const FilePair files(first, second);
        auto f1 = difftest::Open(files.A());
        auto f2 = difftest::Open(files.B());
        ErrorInfo e;
        const DiffFlags flags("s");
        DiffOutput diff(f1.get(), f2.get(), flags, &e);
        ASSERT_FALSE(e.Failed());
        const size_t lcs = ReferenceLcs(Lines(first), Lines(second));
        EXPECT_EQ(diff.CommonUnits(), static_cast<int64_t>(lcs)) << first << "|\n" << second;

        // The summary's line counts add up to the same edit distance.
        int addChunks, added, deleteChunks, deleted, changeChunks, changedOld, changedNew;
        const std::string summary = files.Diff("s");
        ASSERT_EQ(std::sscanf(summary.c_str(),
                              "add %d chunks %d lines\ndeleted %d chunks %d lines\n"
                              "changed %d chunks %d / %d lines\n",
                              &addChunks, &added, &deleteChunks, &deleted, &changeChunks,
                              &changedOld, &changedNew),
                  7);
        EXPECT_EQ(static_cast<size_t>(added + deleted + changedOld + changedNew),
                  Lines(first).size() + Lines(second).size() - 2 * lcs);
    }
}

// Sets the search tunables for one test, and back afterwards.
class SearchTunables {
public:
    SearchTunables(int sthresh, int slimit1, int slimit2)
        : saved_{TunableTable[TunDiffSthresh].value, TunableTable[TunDiffSlimit1].value,
                 TunableTable[TunDiffSlimit2].value} {
        TunableTable[TunDiffSthresh].value = sthresh;
        TunableTable[TunDiffSlimit1].value = slimit1;
        TunableTable[TunDiffSlimit2].value = slimit2;
    }
    ~SearchTunables() {
        TunableTable[TunDiffSthresh].value = saved_[0];
        TunableTable[TunDiffSlimit1].value = saved_[1];
        TunableTable[TunDiffSlimit2].value = saved_[2];
    }

private:
    int saved_[3];
};

TEST(DiffAgainstGnu, RoundCapFallbackStillApplies) {
    const SearchTunables minimums(TunableTable[TunDiffSthresh].min,
                                  TunableTable[TunDiffSlimit1].min,
                                  TunableTable[TunDiffSlimit2].min);
    std::mt19937 random(7);
    std::string first, second;
    for (int i = 0; i < 3000; ++i) {
        first += std::to_string(random() % 10) + "\n";
        second += std::to_string(random() % 10) + "\n";
    }
    // Long stretches in common too, so that widened middles hit them.
    const std::string shared = first.substr(0, 2000);
    first += shared;
    second = shared + second;
    const FilePair files(first, second);
    auto f1 = difftest::Open(files.A());
    auto f2 = difftest::Open(files.B());
    ErrorInfo e;
    DiffOutput diff(f1.get(), f2.get(), DiffFlags(""), &e);
    ASSERT_EQ(diff.Analysis()->Limit(), 42);
    EXPECT_LT(diff.CommonUnits(), static_cast<int64_t>(ReferenceLcs(Lines(first), Lines(second))));
    ExpectApplies(files, second, "");
    ExpectApplies(files, second, "c");
    ExpectApplies(files, second, "u");
    ExpectApplies(files, second, "n");
}

// With the word and character-class readers the marked-up text holds both
// files: without the blue spans it is file 1, without the red ones file 2,
// each up to its last change.
TEST(DiffAgainstGnu, MarkedUpTextHoldsBothFiles) {
    std::mt19937 random(5);
    const char* words[] = {"the ", "cat ", "sat\n", "on-the ", "mat, ", "x=1;", "\t", "end\n"};
    for (int round = 0; round < 30; ++round) {
        std::string first, second;
        for (int i = 0; i < 40; ++i) {
            first += words[random() % 8];
            second += words[random() % 8];
        }
        const FilePair files(first, second);
        for (const char* options : {"h", "v"}) {
            const std::string out = files.Diff(options);
            static const std::regex blue("<font color=blue>[^<]*</font>");
            static const std::regex red("<font color=red>[^<]*</font>");
            static const std::regex tags("</?font[^>]*>");
            const std::string one = std::regex_replace(std::regex_replace(out, blue, ""), tags, "");
            const std::string two = std::regex_replace(std::regex_replace(out, red, ""), tags, "");
            EXPECT_EQ(one, first.substr(0, one.size())) << options;
            EXPECT_EQ(two, second.substr(0, two.size())) << options;
        }
    }
}

}  // namespace
