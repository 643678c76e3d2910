#pragma once
// Per-thread debug state: one override level per debug category and an
// optional trace sink. Each thread starts with no overrides (-1) and no sink
// (trace goes to standard output); the state lives as long as the thread.

#include <cstdint>

class TraceSink;

constexpr int DebugCategoryCount = 28;

struct ThreadDebugRecord {
    int32_t levels[DebugCategoryCount];  // -1: no override
    TraceSink* sink;                     // null: standard output
};

constexpr ThreadDebugRecord InitialThreadDebugRecord() {
    ThreadDebugRecord record{};
    for (int32_t& level : record.levels) {
        level = -1;
    }
    record.sink = nullptr;
    return record;
}

// Constant-initialised and trivially destructible, so reading it needs no
// per-access initialisation check. The library is linked statically into
// executables, which allows the cheapest TLS access model.
inline thread_local ThreadDebugRecord threadDebugRecord __attribute__((tls_model("initial-exec"))) =
    InitialThreadDebugRecord();

// Sets the calling thread's override for a debug category; -1 (or less)
// removes it. Categories outside 0-27 are ignored.
void SetThreadDebugLevel(int category, int32_t level);

// The calling thread's override for a category (-1: none, or out of range).
int32_t ThreadDebugLevel(int category);

// Installs a trace sink for the calling thread (null: standard output) and
// returns the one it replaces. The sink is not owned.
TraceSink* SetThreadTraceSink(TraceSink* sink);

// The calling thread's trace sink, or null.
TraceSink* ThreadTraceSink();
