#pragma once
// The pieces a server streams when it merges a file (client-WriteMerge),
// built from GNU diff3's hunk list rather than from our own diff engine, so
// that tests of the client's merge have an independent source of truth.
//
// Walking the base file in order:
//   text common to all three          15 (base|theirs|yours|result)
//   ====1  only yours changed          3 base (= theirs), 12 yours
//   ====3  only theirs changed         5 base (= yours), 10 theirs
//   ====2  both changed alike          1 base, 14 yours (= theirs)
//   ====   conflict                   17 base, 26 theirs, 28 yours
// A side without lines gives an empty piece, which is kept; empty common
// pieces are left out.

#include <string>
#include <vector>

namespace q7vc::standin {

enum MergeBits {
    kMergeBase = 0x01,
    kMergeTheirs = 0x02,
    kMergeYours = 0x04,
    kMergeResult = 0x08,
    kMergeConflict = 0x10,
};

struct MergePiece {
    int bits;
    std::string text;
};

// Runs `diff3 yours base theirs` (GNU diffutils) on three files, named by
// their paths, and turns its hunks into the pieces a server streams. False
// with a reason in *error when diff3 cannot run or prints something
// unexpected (including hunks that disagree with the files' contents).
bool Diff3Pieces(const std::string& yours, const std::string& base, const std::string& theirs,
                 std::vector<MergePiece>* pieces, std::string* error);

// What `diff3 -m -E yours base theirs` prints: the merged file, for
// conflict-free triples the expected result. Empty when diff3 fails.
std::string Diff3Merged(const std::string& yours, const std::string& base,
                        const std::string& theirs);

}  // namespace q7vc::standin
