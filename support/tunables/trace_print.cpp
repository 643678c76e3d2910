#include "support/tunables/trace_print.h"

#include <cstdint>
#include <cstdio>

#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"

namespace {

constexpr int64_t kFirstRequest = 80;

// Formats into the sink's room, asking for three times as much room until
// the text fits. Every attempt formats from its own copy of the arguments.
void PrintToSink(TraceSink* sink, const char* fmt, va_list args) {
    for (int64_t request = kFirstRequest; request <= INT32_MAX; request *= 3) {
        int32_t room = 0;
        char* const at = sink->Reserve(static_cast<int32_t>(request), &room);
        if (at == nullptr || room <= 0) {
            return;
        }
        va_list attempt;
        va_copy(attempt, args);
        const int length = std::vsnprintf(at, static_cast<size_t>(room), fmt, attempt);
        va_end(attempt);
        if (length < 0) {
            // Not formattable at all (an encoding error): more room cannot help.
            return;
        }
        if (length < room) {
            sink->Commit(length);
            if (length > 0 && at[length - 1] == '\n') {
                sink->Flush();
            }
            return;
        }
    }
}

}  // namespace

void TracePrintV(const char* fmt, va_list args) {
    TraceSink* const sink = threadDebugRecord.sink;
    if (sink != nullptr) {
        PrintToSink(sink, fmt, args);
        return;
    }
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(stdout, fmt, copy);
    va_end(copy);
}

void TracePrint(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    TracePrintV(fmt, args);
    va_end(args);
}
