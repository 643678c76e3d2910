#pragma once
// DiffAnalysis: the common runs of two sequences, in increasing order.
//
// Ranges are split recursively: a common prefix (or else suffix) of equal
// hashes is a run at once; otherwise Myers' O(ND) search advances the
// furthest-reaching paths from both ends until they meet, for at most
// `limit` rounds, and when the rounds run out the middle of both ranges,
// widened over equal hashes, is taken instead. Runs are kept only where the
// reader's equality test holds too, so a hash collision never makes two
// different units equal. A first run (0,0,0,0) and a last run from both
// counts to both counts close the list, and each run is finally extended
// forward over equal units, so that a change sits as late as it can.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diff/common_run.h"

class DiffSequence;
class ErrorInfo;

class DiffAnalysis {
public:
    // Memory failures are reported in e (the runs are then empty).
    DiffAnalysis(const DiffSequence& first, const DiffSequence& second, ErrorInfo* e);

    const std::vector<CommonRun>& Runs() const { return runs_; }
    int Limit() const { return limit_; }
    // The units in common runs, counted in the first sequence.
    int64_t CommonUnits() const;

    // The round limit for n = (first count + second count) / 2.
    static int SearchLimit(int64_t n);

private:
    struct Split {
        int x0, y0;  // the run found in between: [x0, x1) and [y0, y1)
        int x1, y1;
    };

    void Compare(int s1, int e1, int s2, int e2);
    Split Middle(int s1, int e1, int s2, int e2);
    template <bool kOdd>
    Split Search(int s1, int e1, int s2, int e2);
    // Records [s1, e1) and the same length from s2, where the reader agrees.
    void Record(int s1, int e1, int s2);
    bool SameBytes(int s1, int e1, int s2) const;
    void Append(int s1, int e1, int s2, int e2);
    void Close();

    const DiffSequence& first_;
    const DiffSequence& second_;
    const uint32_t* h1_;
    const uint32_t* h2_;
    int limit_;
    std::vector<ptrdiff_t> forward_;
    std::vector<ptrdiff_t> backward_;
    std::vector<CommonRun> runs_;
};
