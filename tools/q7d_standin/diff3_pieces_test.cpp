// The merge pieces built from GNU diff3's hunks: reassembling the pieces of
// each side gives that file back, the result pieces of a conflict-free
// triple give what `diff3 -m -E` merges, and a few hand cases give exactly
// the pieces a server would stream.

#include "tools/q7d_standin/diff3_pieces.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::standin::Diff3Merged;
using q7vc::standin::Diff3Pieces;
using q7vc::standin::MergePiece;
using q7vc::testsupport::TempDir;

struct Triple {
    std::string name;
    std::string yours;
    std::string base;
    std::string theirs;
};

// The texts of the pieces having bit, one after the other.
std::string Having(const std::vector<MergePiece>& pieces, int bit) {
    std::string text;
    for (const MergePiece& piece : pieces) {
        if (piece.bits & bit) {
            text += piece.text;
        }
    }
    return text;
}

// "bits:text" per piece, with LF shown as "|", for exact comparisons.
std::string Render(const std::vector<MergePiece>& pieces) {
    std::string out;
    for (const MergePiece& piece : pieces) {
        std::string text = piece.text;
        for (char& c : text) {
            if (c == '\n') {
                c = '|';
            }
        }
        out += std::to_string(piece.bits) + ":" + text + " ";
    }
    return out;
}

class Diff3PiecesTest : public ::testing::Test {
protected:
    // Writes the triple and returns its pieces; *merged gets diff3's merge.
    std::vector<MergePiece> Pieces(const Triple& t, std::string* merged = nullptr) {
        EXPECT_TRUE(dir_.writeFile("yours", t.yours));
        EXPECT_TRUE(dir_.writeFile("base", t.base));
        EXPECT_TRUE(dir_.writeFile("theirs", t.theirs));
        std::vector<MergePiece> pieces;
        std::string error;
        EXPECT_TRUE(Diff3Pieces(Path("yours"), Path("base"), Path("theirs"), &pieces, &error))
            << t.name << ": " << error;
        if (merged != nullptr) {
            *merged = Diff3Merged(Path("yours"), Path("base"), Path("theirs"));
        }
        return pieces;
    }

    // Each side reassembles from its pieces; without a conflict the result
    // pieces are diff3's merge. Returns whether there was a conflict.
    bool CheckReassembly(const Triple& t) {
        std::string merged;
        const std::vector<MergePiece> pieces = Pieces(t, &merged);
        EXPECT_EQ(Having(pieces, 0x01), t.base) << t.name << ": " << Render(pieces);
        EXPECT_EQ(Having(pieces, 0x02), t.theirs) << t.name << ": " << Render(pieces);
        EXPECT_EQ(Having(pieces, 0x04), t.yours) << t.name << ": " << Render(pieces);
        bool conflict = false;
        for (const MergePiece& piece : pieces) {
            EXPECT_TRUE(piece.bits != 15 || !piece.text.empty()) << t.name;
            conflict = conflict || (piece.bits & 0x10);
        }
        if (!conflict) {
            EXPECT_EQ(Having(pieces, 0x08), merged) << t.name << ": " << Render(pieces);
        }
        return conflict;
    }

    std::string Path(const std::string& name) const { return dir_.filePath(name); }

    TempDir dir_;
};

// Hand cases: the exact pieces, and the independent checks on each.
TEST_F(Diff3PiecesTest, HandCasesGiveExactPieces) {
    struct Case {
        Triple triple;
        const char* pieces;
    } cases[] = {
        {{"identical", "a\nb\n", "a\nb\n", "a\nb\n"}, "15:a|b| "},
        {{"only theirs changed", "a\nb\nc\n", "a\nb\nc\n", "a\nB\nc\n"}, "15:a| 5:b| 10:B| 15:c| "},
        {{"only yours changed", "a\nY\nc\n", "a\nb\nc\n", "a\nb\nc\n"}, "15:a| 3:b| 12:Y| 15:c| "},
        {{"both alike", "a\nS\nc\n", "a\nb\nc\n", "a\nS\nc\n"}, "15:a| 1:b| 14:S| 15:c| "},
        {{"conflict on the first lines", "X\nX2\nb\nc\n", "a\nb\nc\n", "Y\nb\nc\n"},
         "17:a| 26:Y| 28:X|X2| 15:b|c| "},
        {{"conflict at the end", "a\nb\nX\n", "a\nb\nc\n", "a\nb\nY\n"},
         "15:a|b| 17:c| 26:Y| 28:X| "},
        {{"insertion at the start", "a\nb\n", "a\nb\n", "new\na\nb\n"}, "5: 10:new| 15:a|b| "},
        {{"insertion at the end", "a\nb\nnew\n", "a\nb\n", "a\nb\n"}, "15:a|b| 3: 12:new| "},
        {{"deletion", "a\nc\n", "a\nb\nc\n", "a\nb\nc\n"}, "15:a| 3:b| 12: 15:c| "},
        {{"deleted alike", "a\n", "a\nb\n", "a\n"}, "15:a| 1:b| 14: "},
        {{"empty base, conflict", "x\n", "", "y\n"}, "17: 26:y| 28:x| "},
        {{"empty base, added alike", "x\n", "", "x\n"}, "1: 14:x| "},
        {{"all empty", "", "", ""}, ""},
        {{"last line without LF", "a\nb", "a\nb", "a\nb\n"}, "15:a| 5:b 10:b| "},
        {{"LF taken off by yours", "a\nb", "a\nb\n", "a\nb\n"}, "15:a| 3:b| 12:b "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render(Pieces(c.triple)), c.pieces) << c.triple.name;
        CheckReassembly(c.triple);
    }
}

// Triples made by mutating a base of short lines that repeat, half of them
// with the two sides' changes far apart (so without conflict), some with a
// last line lacking its LF.
TEST_F(Diff3PiecesTest, RandomTriplesReassemble) {
    const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "eps", "zeta"};
    int conflicts = 0;
    int clean = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](size_t n) {
            return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random));
        };
        auto line = [&] { return words[pick(words.size())] + std::to_string(pick(3)) + "\n"; };
        std::vector<std::string> base;
        for (int i = 0; i < 30; ++i) {
            base.push_back(line());
        }
        const bool apart = seed % 2 == 0;
        // Up to four edits of a copy of base between lines from and to.
        auto mutate = [&](size_t from, size_t to) {
            std::vector<std::string> lines = base;
            const size_t edits = 1 + pick(4);
            for (size_t e = 0; e < edits; ++e) {
                const size_t at = std::min(from + pick(to - from), lines.size() - 1);
                switch (pick(3)) {
                    case 0:
                        lines.erase(lines.begin() + static_cast<long>(at));
                        break;
                    case 1:
                        lines.insert(lines.begin() + static_cast<long>(at), line());
                        break;
                    default:
                        lines[at] = line();
                        break;
                }
            }
            return lines;
        };
        std::vector<std::string> yours = apart ? mutate(0, 12) : mutate(0, 28);
        std::vector<std::string> theirs = apart ? mutate(18, 28) : mutate(0, 28);
        auto join = [](const std::vector<std::string>& lines) {
            std::string text;
            for (const std::string& l : lines) {
                text += l;
            }
            return text;
        };
        Triple t{"seed " + std::to_string(seed), join(yours), join(base), join(theirs)};
        if (seed % 5 == 0) {
            t.base.pop_back();
            t.yours.pop_back();
            t.theirs.pop_back();
        } else if (seed % 5 == 1) {
            t.theirs.pop_back();
        }
        (CheckReassembly(t) ? conflicts : clean)++;
    }
    // Both kinds of triple were tried.
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(clean, 0);
}

TEST_F(Diff3PiecesTest, MissingFileIsAnError) {
    ASSERT_TRUE(dir_.writeFile("base", "a\n"));
    std::vector<MergePiece> pieces;
    std::string error;
    EXPECT_FALSE(Diff3Pieces(Path("base"), Path("base"), Path("nothing"), &pieces, &error));
    EXPECT_NE(error.find("status 2"), std::string::npos) << error;
}

}  // namespace
