// The console user's output paths with standard output on /dev/null:
// OutputInfo with 80-byte lines against a plain fputs loop, and OutputBinary
// in 64 KiB pieces against fwrite. Both go through stdio buffering; the
// user adds its level prefix and virtual calls, and never flushes per line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "client/client_user.h"

namespace {

const std::string kLine(80, 'l');
const std::string kChunk(64 * 1024, 'b');

void BM_OutputInfo(benchmark::State& state) {
    ClientUser user;
    for (auto _ : state) {
        user.OutputInfo('1', kLine.c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLine.size() + 5));
}
BENCHMARK(BM_OutputInfo);

void BM_FputsLines(benchmark::State& state) {
    for (auto _ : state) {
        std::fputs("... ", stdout);
        std::fputs(kLine.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLine.size() + 5));
}
BENCHMARK(BM_FputsLines);

void BM_OutputBinary(benchmark::State& state) {
    ClientUser user;
    for (auto _ : state) {
        user.OutputBinary(kChunk.data(), static_cast<int>(kChunk.size()));
    }
    user.OutputBinary(nullptr, 0);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kChunk.size()));
}
BENCHMARK(BM_OutputBinary);

void BM_FwriteChunks(benchmark::State& state) {
    for (auto _ : state) {
        std::fwrite(kChunk.data(), 1, kChunk.size(), stdout);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kChunk.size()));
}
BENCHMARK(BM_FwriteChunks);

}  // namespace

int main(int argc, char** argv) {
    // What is measured goes to /dev/null; the figures go to standard error.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
