// StrBuf appends against std::string doing the same work on the same data:
// (a) 10^6 appends of 1-64 random bytes into a fresh buffer, (b) 64 KiB
// appends, (c) a buffer reused through Reset. Ends with one line per pair:
// std::string time / StrBuf time (above 1: StrBuf is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/strings/str_buf.h"

namespace {

// Input shared by both sides of each pair, so neither gets easier data. mt19937 with a fixed seed
// yields the same sequence on each run, which keeps results from separate runs comparable.
struct Workload {
    std::vector<char> pool;
    std::vector<int32_t> lengths;  // 1-64 each
    std::vector<int32_t> offsets;

    // The order of the draws matters: the pool is filled first, then each piece draws its length
    // and its offset. Changing that order changes the data and so the timings.
    Workload() : pool(1 << 20) {
        std::mt19937 rng(42);
        for (char& c : pool) {
            c = static_cast<char>(rng());
        }
        lengths.resize(1000000);
        offsets.resize(lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i) {
            lengths[i] = 1 + static_cast<int32_t>(rng() % 64);
            // The modulus keeps the longest piece inside the pool: the largest offset is 1048576 -
            // 64 - 1 = 1048511, and 64 bytes from there end at 1048575.
            offsets[i] = static_cast<int32_t>(rng() % (pool.size() - 64));
        }
    }
};

// Built on the first call and then shared. The benchmarks call it before their timing loop, so
// generating the data is not measured.
const Workload& Data() {
    static const Workload data;
    return data;
}

constexpr int32_t kBlock = 64 * 1024;
constexpr int kBlocks = 512;  // 32 MiB per buffer
constexpr int kReusePieces = 200;

void SmallAppends_StrBuf(benchmark::State& state) {
    const Workload& d = Data();
    for (auto _ : state) {
        // Constructed inside the loop, so growing from empty and releasing the memory count
        // towards each iteration's time.
        StrBuf b;
        for (size_t i = 0; i < d.lengths.size(); ++i) {
            b.AppendText(d.pool.data() + d.offsets[i], d.lengths[i]);
        }
        // Makes the result count as used, so the optimizer can't drop the appends as dead work.
        benchmark::DoNotOptimize(b.Chars());
    }
}

void SmallAppends_StdString(benchmark::State& state) {
    const Workload& d = Data();
    for (auto _ : state) {
        std::string s;
        for (size_t i = 0; i < d.lengths.size(); ++i) {
            s.append(d.pool.data() + d.offsets[i], static_cast<size_t>(d.lengths[i]));
        }
        benchmark::DoNotOptimize(s.data());
    }
}

void BlockAppends_StrBuf(benchmark::State& state) {
    const Workload& d = Data();
    for (auto _ : state) {
        StrBuf b;
        for (int i = 0; i < kBlocks; ++i) {
            // Cycles through the first 8 blocks of the pool. The last starts at 7 * 65536 = 458752
            // and ends at 524288, within the 1 MiB pool.
            b.AppendText(d.pool.data() + (i % 8) * kBlock, kBlock);
        }
        benchmark::DoNotOptimize(b.Chars());
    }
    // Set after the loop, when iterations() holds the final count. One iteration appends 65536 *
    // 512 = 33554432 bytes.
    state.SetBytesProcessed(state.iterations() * int64_t{kBlock} * kBlocks);
}

void BlockAppends_StdString(benchmark::State& state) {
    const Workload& d = Data();
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kBlocks; ++i) {
            s.append(d.pool.data() + (i % 8) * kBlock, kBlock);
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBlock} * kBlocks);
}

void ResetReuse_StrBuf(benchmark::State& state) {
    const Workload& d = Data();
    // Lives outside the loop, unlike in the other pairs, so that one object serves all iterations.
    StrBuf b;
    // Carries on across iterations, so successive rounds append different pieces. At 200 pieces a
    // round, the million pieces last 5000 rounds.
    size_t next = 0;
    for (auto _ : state) {
        b.Reset();
        for (int i = 0; i < kReusePieces; ++i, ++next) {
            // Wraps before the index is used: after 5000 rounds `next` equals the size, and the
            // following round must start at piece 0 instead of reading past the vectors.
            next = next == d.lengths.size() ? 0 : next;
            b.AppendText(d.pool.data() + d.offsets[next], d.lengths[next]);
        }
        benchmark::DoNotOptimize(b.Chars());
    }
}

void ResetReuse_StdString(benchmark::State& state) {
    const Workload& d = Data();
    std::string s;
    size_t next = 0;
    for (auto _ : state) {
        s.clear();
        for (int i = 0; i < kReusePieces; ++i, ++next) {
            next = next == d.lengths.size() ? 0 : next;
            s.append(d.pool.data() + d.offsets[next], static_cast<size_t>(d.lengths[next]));
        }
        benchmark::DoNotOptimize(s.data());
    }
}

// The reporter pairs benchmarks by the text before _StrBuf and _StdString, so the two names must
// otherwise match. Both of a pair also need the same unit, because the recorded times are
// expressed in it.
BENCHMARK(SmallAppends_StrBuf)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallAppends_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockAppends_StrBuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockAppends_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(ResetReuse_StrBuf);
BENCHMARK(ResetReuse_StdString);

// The console report, then for each pair the ratio of the std::string time
// to the StrBuf time, wall clock and CPU (with repetitions: of the medians).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration)) {
                // A later run under the same name overwrites the earlier one. With repetitions the
                // medians are reported after the single runs, so the median is what stays.
                times_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                      run.GetAdjustedCPUTime()};
            }
        }
    }

    // Runs once the benchmarks are done, when both times of a pair are known. With 3.0 ms for
    // std::string and 2.0 ms for StrBuf it prints 1.50.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : times_) {
            const size_t cut = name.find("_StrBuf");
            if (cut == std::string::npos) {
                continue;
            }
            const auto other = times_.find(name.substr(0, cut) + "_StdString");
            // A filter on the command line can leave a benchmark without its partner; then no
            // ratio is printed. The tests for positive times prevent a division by zero.
            if (other != times_.end() && time.first > 0 && time.second > 0) {
                std::printf("%s: std::string / StrBuf = %.2f (wall), %.2f (cpu)\n",
                            name.substr(0, cut).c_str(), other->second.first / time.first,
                            other->second.second / time.second);
            }
        }
    }

private:
    // Wall time first, CPU time second, by function name without the suffix that aggregates carry.
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the flags it knows out of argv, so whatever remains afterwards is an unrecognized
    // argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
