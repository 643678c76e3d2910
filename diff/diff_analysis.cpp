// DiffAnalysis: the divide-and-conquer search for common runs.

#include "diff/diff_analysis.h"

#include <cerrno>
#include <climits>
#include <new>

#include "diff/diff_sequence.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// The fewest rounds a search gets, however large the files.
constexpr int kMinimumLimit = 42;

}  // namespace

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
        if (first.Count() > 0 && second.Count() > 0) {
            // Indexed from -(limit + 2) to limit + 2 around each search's
            // own middle diagonal.
            forward_.assign(static_cast<size_t>(limit_) * 2 + 5, 0);
            backward_.assign(static_cast<size_t>(limit_) * 2 + 5, 0);
            Compare(0, first.Count(), 0, second.Count());
            forward_ = std::vector<int>();
            backward_ = std::vector<int>();
        }
        Close();
    } catch (const std::bad_alloc&) {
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
            Compare(s1, e1 - k, s2, e2 - k);
            Record(e1 - k, e1, e2 - k);
            return;
        }
        const Split split = Middle(s1, e1, s2, e2);
        if (split.x1 == s1 && split.y1 == s2) {
            return;  // no progress: the rest is one change
        }
        Compare(s1, split.x0, s2, split.y0);
        Record(split.x0, split.x1, split.y0);
        s1 = split.x1;
        s2 = split.y1;
    }
}

DiffAnalysis::Split DiffAnalysis::Middle(int s1, int e1, int s2, int e2) {
    const uint32_t* const a = h1_;
    const uint32_t* const b = h2_;
    // Diagonal d holds the points with x - y == d.
    const int dmin = s1 - e2;
    const int dmax = e1 - s2;
    const int fmid = s1 - s2;
    const int bmid = e1 - e2;
    const bool odd = ((fmid - bmid) & 1) != 0;
    int* const fd = forward_.data() + (limit_ + 2) - fmid;
    int* const bd = backward_.data() + (limit_ + 2) - bmid;
    int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fd[fmid] = s1;
    bd[bmid] = e1;
    for (int round = 1; round <= limit_; ++round) {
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
        for (int d = fmax; d >= fmin; d -= 2) {
            const int lo = fd[d - 1];
            const int hi = fd[d + 1];
            const int x0 = lo < hi ? hi : lo + 1;
            int x = x0;
            int y = x0 - d;
            while (x < e1 && y < e2 && a[x] == b[y]) {
                ++x;
                ++y;
            }
            fd[d] = x;
            if (odd && bmin <= d && d <= bmax && bd[d] <= x) {
                return Split{x0, x0 - d, x, y};
            }
        }
        if (bmin > dmin) {
            bd[--bmin - 1] = INT_MAX;
        } else {
            ++bmin;
        }
        if (bmax < dmax) {
            bd[++bmax + 1] = INT_MAX;
        } else {
            --bmax;
        }
        for (int d = bmax; d >= bmin; d -= 2) {
            const int lo = bd[d - 1];
            const int hi = bd[d + 1];
            const int x0 = lo < hi ? lo : hi - 1;
            int x = x0;
            int y = x0 - d;
            while (x > s1 && y > s2 && a[x - 1] == b[y - 1]) {
                --x;
                --y;
            }
            bd[d] = x;
            if (!odd && fmin <= d && d <= fmax && x <= fd[d]) {
                return Split{x, y, x0, x0 - d};
            }
        }
    }
    // Out of rounds: the middle of both ranges, widened over equal hashes.
    int x0 = s1 + (e1 - s1) / 2;
    int y0 = s2 + (e2 - s2) / 2;
    int x1 = x0;
    int y1 = y0;
    while (x0 > s1 && y0 > s2 && a[x0 - 1] == b[y0 - 1]) {
        --x0;
        --y0;
    }
    while (x1 < e1 && y1 < e2 && a[x1] == b[y1]) {
        ++x1;
        ++y1;
    }
    return Split{x0, y0, x1, y1};
}

void DiffAnalysis::Record(int s1, int e1, int s2) {
    // Only the stretches whose units the reader also finds equal.
    int start = s1;
    for (int i = s1; i <= e1; ++i) {
        if (i < e1 && first_.Equal(i, second_, s2 + (i - s1))) {
            continue;
        }
        if (i > start) {
            const int t2 = s2 + (start - s1);
            const int u2 = s2 + (i - s1);
            if (!runs_.empty() && runs_.back().e1 == start && runs_.back().e2 == t2) {
                runs_.back().e1 = i;
                runs_.back().e2 = u2;
            } else {
                runs_.push_back(CommonRun{start, i, t2, u2});
            }
        }
        start = i + 1;
    }
}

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
        while (run.e1 < n1 && run.e2 < n2 && h1_[run.e1] == h2_[run.e2] &&
               first_.Equal(run.e1, second_, run.e2)) {
            ++run.e1;
            ++run.e2;
        }
        out.push_back(run);
    }
    runs_.swap(out);
}
