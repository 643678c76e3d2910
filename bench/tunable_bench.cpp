// Cost of a trace site's level test: TunableValue of a debug category with
// tracing off, against reading a plain global int. Target: within 2x.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ7VC_BENCH=ON -DQ7VC_TESTS=OFF
//   ninja -C build/bench tunable_bench && build/bench/bin/tunable_bench
#include <benchmark/benchmark.h>

#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

// Each loop adds the level to a sum and clobbers memory, so that every
// iteration really reads the global or the tables, as a trace site does.
int plainLevel = -1;

namespace {

// The reference: one load of a global.
void BM_PlainGlobal(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) {
        sum += plainLevel;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainGlobal);

// A trace site's test with a constant category, as the library writes it.
void BM_TunableValueNet(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) {
        sum += TunableValue(DebugNet);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TunableValueNet);

// The same with a row the compiler cannot see, so the bounds tests run.
void BM_TunableValueOpaqueRow(benchmark::State& state) {
    int row = DebugNet;
    int sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(row);
        sum += TunableValue(row);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TunableValueOpaqueRow);

// A tunable row: no per-thread part.
void BM_TunableValueNetBufsize(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) {
        sum += TunableValue(TunNetBufsize);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TunableValueNetBufsize);

// Whole trace sites that do not print: the level test on a plain global,
// and on the table.
void BM_TraceSiteOffPlainGlobal(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        if (plainLevel > 0) {
            TracePrint("net %d\n", counter);
        }
        ++counter;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_TraceSiteOffPlainGlobal);

void BM_TraceSiteOff(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        if (TunableValue(DebugNet) > 0) {
            TracePrint("net %d\n", counter);
        }
        ++counter;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_TraceSiteOff);

}  // namespace
