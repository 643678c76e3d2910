// DiffAnalysis: the divide-and-conquer search for common runs.

#include "diff/diff_analysis.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "diff/diff_sequence.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// The fewest rounds a search gets, however large the files.
constexpr int kMinimumLimit = 42;

}  // namespace

// Divides a tunable budget by n, so that larger inputs get fewer rounds within one budget. The
// minimum is applied after the cap at n and can exceed it: for n = 10 the quotient is cut to at
// most 10 and then raised to 42. An n of 0 divides by 1.
int DiffAnalysis::SearchLimit(int64_t n) {
    const int64_t budget = n < TunableValue(TunDiffSthresh) ? TunableValue(TunDiffSlimit2)
                                                            : TunableValue(TunDiffSlimit1);
    int64_t limit = budget / (n > 0 ? n : 1);
    if (limit > n) {
        limit = n;
    }
    if (limit < kMinimumLimit) {
        limit = kMinimumLimit;
    }
    return limit > INT_MAX / 4 ? INT_MAX / 4 : static_cast<int>(limit);
}

DiffAnalysis::DiffAnalysis(const DiffSequence& first, const DiffSequence& second, ErrorInfo* e)
    : first_(first),
      second_(second),
      h1_(first.Hashes()),
      h2_(second.Hashes()),
      limit_(SearchLimit((int64_t{first.Count()} + second.Count()) / 2)) {
    try {
        // With an empty side there is nothing to search, but Close still runs and describes the
        // whole difference.
        if (first.Count() > 0 && second.Count() > 0) {
            // Indexed from -(limit + 2) to limit + 2 around each search's
            // own middle diagonal.
            forward_.assign(static_cast<size_t>(limit_) * 2 + 5, 0);
            backward_.assign(static_cast<size_t>(limit_) * 2 + 5, 0);
            Compare(0, first.Count(), 0, second.Count());
            // Assigning a new vector releases the memory, which clear() would keep for the life of
            // the object.
            forward_ = std::vector<ptrdiff_t>();
            backward_ = std::vector<ptrdiff_t>();
        }
        Close();
    } catch (const std::bad_alloc&) {
        // No partial result is left; the caller learns of the failure from e alone.
        runs_.clear();
        e->SetSystemError("malloc", "out of memory", ENOMEM);
    }
}

int64_t DiffAnalysis::CommonUnits() const {
    int64_t total = 0;
    for (const CommonRun& run : runs_) {
        total += run.e1 - run.s1;
    }
    return total;
}

// Finds the runs of [s1, e1) and [s2, e2) from front to back: it strips equal ends, splits what
// remains, recurses into the left part and loops on the right. Append and Close rely on runs
// arriving in ascending order.
void DiffAnalysis::Compare(int s1, int e1, int s2, int e2) {
    while (s1 < e1 && s2 < e2) {
        int k = 0;
        while (s1 + k < e1 && s2 + k < e2 && h1_[s1 + k] == h2_[s2 + k]) {
            ++k;
        }
        if (k > 0) {
            Record(s1, s1 + k, s2);
            s1 += k;
            s2 += k;
            continue;
        }
        while (s1 < e1 - k && s2 < e2 - k && h1_[e1 - 1 - k] == h2_[e2 - 1 - k]) {
            ++k;
        }
        if (k > 0) {
            // The inner part comes before the equal tail, to keep the runs ascending.
            Compare(s1, e1 - k, s2, e2 - k);
            Record(e1 - k, e1, e2 - k);
            return;
        }
        const Split split = Middle(s1, e1, s2, e2);
        // The loop would otherwise repeat with the same range forever.
        if (split.x1 == s1 && split.y1 == s2) {
            return;  // no progress: the rest is one change
        }
        Compare(s1, split.x0, s2, split.y0);
        Record(split.x0, split.x1, split.y0);
        s1 = split.x1;
        s2 = split.y1;
    }
}

// Called only for non-empty ranges whose first hashes differ and whose last hashes differ. The
// parity is that of the distance between the start and end diagonals: 3 units against 2 give 0 -
// 1, which is odd.
DiffAnalysis::Split DiffAnalysis::Middle(int s1, int e1, int s2, int e2) {
    // The two parities get their own loop: only one direction can meet the
    // other first.
    return ((s1 - s2) - (e1 - e2)) & 1 ? Search<true>(s1, e1, s2, e2)
                                       : Search<false>(s1, e1, s2, e2);
}

// Searches from both corners at once, one more edit per round. fd[d] is the furthest x reached on
// diagonal d from the start, bd[d] the smallest x reached from the end. When the two meet on a
// diagonal, the equal stretch just walked, possibly empty, is the split. The arrays are shared by
// all searches, which works because Compare recurses only after a search has returned.
template <bool kOdd>
DiffAnalysis::Split DiffAnalysis::Search(int s1, int e1, int s2, int e2) {
    const uint32_t* const a = h1_;
    const uint32_t* const b = h2_;
    // Diagonal d holds the points with x - y == d; indexes are 64-bit so
    // that the loops need no widening.
    const ptrdiff_t x1 = e1;
    const ptrdiff_t y1 = e2;
    const ptrdiff_t x0 = s1;
    const ptrdiff_t y0 = s2;
    const ptrdiff_t dmin = x0 - y1;
    const ptrdiff_t dmax = x1 - y0;
    const ptrdiff_t fmid = x0 - y0;
    const ptrdiff_t bmid = x1 - y1;
    // Shifts the array so that it can be indexed by diagonal, negative ones included. Round limit_
    // writes out to fmid ± (limit_ + 1): for a limit of 42 these are slots 1 to 87 of 89.
    ptrdiff_t* const fd = forward_.data() + (limit_ + 2) - fmid;
    ptrdiff_t* const bd = backward_.data() + (limit_ + 2) - bmid;
    ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fd[fmid] = x0;
    bd[bmid] = x1;
    for (int round = 1; round <= limit_; ++round) {
        // The band grows by one diagonal on each side until it reaches the edge of the grid, then
        // shrinks by one, so that the step of 2 keeps visiting alternate diagonals. The -1 just
        // outside loses against any real x.
        if (fmin > dmin) {
            fd[--fmin - 1] = -1;
        } else {
            ++fmin;
        }
        if (fmax < dmax) {
            fd[++fmax + 1] = -1;
        } else {
            --fmax;
        }
        // fd[d + 1] of one diagonal is fd[d - 1] of the one before.
        ptrdiff_t hi = fd[fmax + 1];
        for (ptrdiff_t d = fmax; d >= fmin; d -= 2) {
            const ptrdiff_t lo = fd[d - 1];
            // Takes the neighbour that gets further: from d + 1 it skips a unit of the second
            // sequence and keeps x, from d - 1 it skips one of the first. For lo = 3 and hi = 5
            // the start is 5; for lo = hi = 5 it is 6.
            const ptrdiff_t start = lo < hi ? hi : lo + 1;
            ptrdiff_t x = start;
            ptrdiff_t y = start - d;
            while (x < x1 && y < y1 && a[x] == b[y]) {
                ++x;
                ++y;
            }
            fd[d] = x;
            // For odd distances the backward values of the round before lie on the same diagonals
            // as this pass; for even ones the backward pass below makes the test.
            if (kOdd && bmin <= d && d <= bmax && bd[d] <= x) {
                return Split{static_cast<int>(start), static_cast<int>(start - d),
                             static_cast<int>(x), static_cast<int>(y)};
            }
            hi = lo;
        }
        // The mirror of the forward pass: smaller x is further, so the value outside the band is
        // the largest possible.
        if (bmin > dmin) {
            bd[--bmin - 1] = PTRDIFF_MAX;
        } else {
            ++bmin;
        }
        if (bmax < dmax) {
            bd[++bmax + 1] = PTRDIFF_MAX;
        } else {
            --bmax;
        }
        hi = bd[bmax + 1];
        for (ptrdiff_t d = bmax; d >= bmin; d -= 2) {
            const ptrdiff_t lo = bd[d - 1];
            const ptrdiff_t start = lo < hi ? lo : hi - 1;
            ptrdiff_t x = start;
            ptrdiff_t y = start - d;
            while (x > x0 && y > y0 && a[x - 1] == b[y - 1]) {
                --x;
                --y;
            }
            bd[d] = x;
            if (!kOdd && fmin <= d && d <= fmax && x <= fd[d]) {
                return Split{static_cast<int>(x), static_cast<int>(y), static_cast<int>(start),
                             static_cast<int>(start - d)};
            }
            hi = lo;
        }
    }
    // Out of rounds: the middle of both ranges, widened over equal hashes.
    int m1 = s1 + (e1 - s1) / 2;
    // Gives up the shortest difference for a bounded search time. The split may be empty, yet it
    // still divides the range.
    int m2 = s2 + (e2 - s2) / 2;
    int n1 = m1;
    int n2 = m2;
    while (m1 > s1 && m2 > s2 && a[m1 - 1] == b[m2 - 1]) {
        --m1;
        --m2;
    }
    while (n1 < e1 && n2 < e2 && a[n1] == b[n2]) {
        ++n1;
        ++n2;
    }
    return Split{m1, m2, n1, n2};
}

// Lengths are compared first, because equal bytes alone could be cut differently: "ab", "c" and
// "a", "bc" are the same three bytes but not the same units. Equal lengths also make one byte
// count valid for both sides.
bool DiffAnalysis::SameBytes(int s1, int e1, int s2) const {
    // Units of equal lengths over equal bytes are equal for every reader.
    if (first_.Hashes() + s1 == second_.Hashes() + s2) {
        return true;  // one file read twice: the same units
    }
    for (int i = s1, j = s2; i < e1; ++i, ++j) {
        if (first_.UnitLength(i) != second_.UnitLength(j)) {
            return false;
        }
    }
    const int64_t length = first_.UnitStart(e1) - first_.UnitStart(s1);
    return first_.UnitText(s1) == second_.UnitText(s2) ||
           std::memcmp(first_.UnitText(s1), second_.UnitText(s2), static_cast<size_t>(length)) == 0;
}

// Takes a stretch with equal hashes and keeps what is really equal, since different units can
// share a hash. An empty stretch records nothing.
void DiffAnalysis::Record(int s1, int e1, int s2) {
    if (e1 - s1 > 1 && SameBytes(s1, e1, s2)) {
        Append(s1, e1, s2, s2 + (e1 - s1));
        return;
    }
    // Only the stretches whose units the reader also finds equal.
    int start = s1;
    // Runs one step past the last unit to close an open stretch, without comparing there. With
    // units 0 to 4 and only unit 2 unequal, it appends [0, 2) and [3, 5).
    for (int i = s1; i <= e1; ++i) {
        if (i < e1 && first_.Equal(i, second_, s2 + (i - s1))) {
            continue;
        }
        if (i > start) {
            Append(start, i, s2 + (start - s1), s2 + (i - s1));
        }
        start = i + 1;
    }
}

void DiffAnalysis::Append(int s1, int e1, int s2, int e2) {
    // Stretches that touch in both sequences become one run; touching in only one of them means
    // there is a change between.
    if (!runs_.empty() && runs_.back().e1 == s1 && runs_.back().e2 == s2) {
        runs_.back().e1 = e1;
        runs_.back().e2 = e2;
    } else {
        runs_.push_back(CommonRun{s1, e1, s2, e2});
    }
}

// Makes the first run start at 0, 0 and the last end at both counts, so that each change lies
// between two neighbouring runs. For 3 units against none the runs are the empty ones at 0, 0 and
// 3, 0.
void DiffAnalysis::Close() {
    const int n1 = first_.Count();
    const int n2 = second_.Count();
    if (runs_.empty() || runs_.front().s1 != 0 || runs_.front().s2 != 0) {
        runs_.insert(runs_.begin(), CommonRun{0, 0, 0, 0});
    }
    if (runs_.back().e1 != n1 || runs_.back().e2 != n2) {
        runs_.push_back(CommonRun{n1, n1, n2, n2});
    }
    // Extend each run forward; a run the extension reaches into starts
    // later, and one that becomes empty goes (never the last).
    std::vector<CommonRun> out;
    out.reserve(runs_.size());
    for (size_t i = 0; i < runs_.size(); ++i) {
        CommonRun run = runs_[i];
        if (!out.empty()) {
            const CommonRun& before = out.back();
            const int shift1 = before.e1 - run.s1;
            const int shift2 = before.e2 - run.s2;
            // Both starts move by the larger overlap, which keeps the units of the run paired:
            // overlaps of 1 and 0 move both by 1.
            const int shift = shift1 > shift2 ? shift1 : shift2;
            if (shift > 0) {
                run.s1 += shift;
                run.s2 += shift;
                if (run.s1 >= run.e1 && i + 1 < runs_.size()) {
                    continue;
                }
                if (run.s1 > run.e1) {
                    // The last run: it keeps its (empty) place at the ends.
                    run.s1 = run.e1;
                    run.s2 = run.e2;
                }
            }
        }
        // The cheap hash test comes first, and the reader's comparison then rules out a chance
        // match.
        while (run.e1 < n1 && run.e2 < n2 && h1_[run.e1] == h2_[run.e2] &&
               first_.Equal(run.e1, second_, run.e2)) {
            ++run.e1;
            ++run.e2;
        }
        out.push_back(run);
    }
    runs_.swap(out);
}
