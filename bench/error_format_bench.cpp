// Formatting a three-argument message, as the client does for every line of
// server output: the error read from the message's variables, then Format.
// The reference builds the same text with snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

namespace {

// All three benchmarks aim at one text: //depot/main/src/module/file.cpp#42 - edit change.
constexpr MessageDef kMessage{0x13000401, "%depotFile%#%rev% - %action% change"};

void BM_UnmarshalAndFormat(benchmark::State& state) {
    StrBufDict wire;
    // The cast through int32_t would store a code with its top bit set as a negative number; this
    // one has the bit clear and stays 318768129.
    wire.SetVar("code0", static_cast<int64_t>(static_cast<int32_t>(kMessage.code)));
    wire.SetVar("fmt0", kMessage.fmt);
    wire.SetVar("depotFile", "//depot/main/src/module/file.cpp");
    wire.SetVar("rev", "42");
    wire.SetVar("action", "edit");
    ErrorInfo e;
    StrBuf out;
    for (auto _ : state) {
        // The dictionary is filled once above, so only reading the error from it and formatting
        // are timed.
        e.UnmarshalFromDict(wire);
        e.Format(out, 0);
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnmarshalAndFormat);

void BM_SetArgsAndFormat(benchmark::State& state) {
    ErrorInfo e;
    StrBuf out;
    for (auto _ : state) {
        // The same error object serves every iteration, so it is emptied before the message and
        // its arguments are set again.
        e.MakeEmpty();
        e.SetMessage(kMessage)
            .AddArg("//depot/main/src/module/file.cpp")
            .AddArg(int64_t{42})
            .AddArg("edit");
        e.Format(out, 0);
        benchmark::DoNotOptimize(out.Chars());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetArgsAndFormat);

void BM_SnprintfReference(benchmark::State& state) {
    char out[256];
    for (auto _ : state) {
        const int n = std::snprintf(out, sizeof out, "%s#%d - %s change",
                                    "//depot/main/src/module/file.cpp", 42, "edit");
        // Both the length and the buffer are marked as used, so the compiler cannot drop the
        // formatting of these constant arguments.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfReference);

}  // namespace
